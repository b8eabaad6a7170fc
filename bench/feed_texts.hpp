#pragma once
// Feed texts shaped like a live scanner's, for the decoding, applying and memory benchmarks:
// symbols of 1 to 5 letters, names of 15 to 40 bytes (about one in six with non-ASCII letters,
// one in ten with an escaped quote), ten sectors, and optional fields now and then null or
// missing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace feed_texts {

// A distinct symbol for each index below 26^5, 1 to 5 letters long (most 3 or 4).
inline std::string symbol(std::size_t i) {
  static const std::size_t lengths[] = {3, 4, 4, 3, 2, 4, 5, 3, 1, 4};
  std::string s;
  std::size_t len = lengths[i % 10];
  std::size_t rest = i;
  for (std::size_t k = 0; k < len || rest > 0; ++k) {
    s += static_cast<char>('A' + rest % 26);
    rest /= 26;
  }
  return s;
}

// JSON string literals (with their quotes) of company names, 15 to 40 bytes once decoded:
// three in sixteen with non-ASCII letters, two with escaped quotes.
inline const char* name_literal(std::mt19937_64& rng) {
  static const char* const names[] = {
      "\"Harbor Micro Inc\"",
      "\"Summit Energy Corp\"",
      "\"Quantum Bio Holdings\"",
      "\"Meridian Robotics Ltd\"",
      "\"Northern Pacific Trust\"",
      "\"Global Harbor Energy Group\"",
      "\"Meridian Robotics Holdings Inc\"",
      "\"Pacific Quantum Micro Devices Corp\"",
      "\"Northern Summit Global Energy Holdings\"",
      "\"Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale SA\"",
      "\"Z\xC3\xBCrich Harbor Versicherung AG\"",
      "\"\xC3\x98rsted Energy Holdings\"",
      "\"\xE6\x9D\xB1\xE4\xBA\xAC Robotics Corp\"",
      "\"The \\\"Summit\\\" Bio Trust\"",
      "\"Harbor \\\"Quantum\\\" Micro Holdings Inc\"",
      "\"Global Energy Trust\"",
  };
  return names[rng() % (sizeof names / sizeof names[0])];
}

// One row object of the scanner's rows.
inline std::string row(std::size_t i, std::mt19937_64& rng) {
  static const char* const sectors[] = {"Technology",         "Energy",
                                        "Utilities",          "Healthcare",
                                        "Industrials",        "Real Estate",
                                        "Financial Services", "Basic Materials",
                                        "Consumer Cyclical",  "Communication Services"};
  std::uniform_real_distribution<double> price(0.5, 900), pct(-25, 25), rv(0.1, 12);
  // An optional field: usually present, sometimes null, sometimes left out.
  auto optional = [&rng](std::string& out, const char* key, const std::string& value) {
    const auto roll = rng() % 20;
    if (roll == 0) return;
    out += ",\"";
    out += key;
    out += "\":";
    out += roll == 1 ? "null" : value;
  };
  auto num = [](double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return std::string(buf);
  };
  const double last = price(rng);
  const std::uint64_t vol = rng() % 50'000'000;
  std::string s = "{\"sym\":\"" + symbol(i) + "\"";
  optional(s, "name", std::string(name_literal(rng)));
  s += ",\"last\":" + num(last, 2);
  optional(s, "chg", num(pct(rng), 2));
  s += ",\"vol\":" + std::to_string(vol);
  optional(s, "rvol", num(rv(rng), 2));
  optional(s, "float", std::to_string(rng() % 900'000'000));
  optional(s, "gap", num(pct(rng), 2));
  s += ",\"hod\":" + num(last * 1.02, 2);
  s += ",\"hodc\":" + std::to_string(rng() % 40);
  s += ",\"dvol\":" + num(last * static_cast<double>(vol), 0);
  optional(s, "mcap", num(last * 3e7, 0));
  optional(s, "sector", std::string("\"") + sectors[rng() % 10] + "\"");
  s += ",\"tc\":" + std::to_string(rng() % 90'000);
  s += ",\"vpm\":" + std::to_string(rng() % 400'000);
  return s + "}";
}

inline std::string message(const char* type, std::size_t first, std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s = std::string("{\"type\":\"") + type + "\",\"symbols\":[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) s += ',';
    s += row(first + i, rng);
  }
  return s + "]}";
}

inline std::string snapshot(std::size_t rows) {
  return message("snapshot", 0, rows, 42);
}

// A one-row update of the symbol with index i.
inline std::string update(std::size_t i, std::uint64_t seed) {
  return message("update", i, 1, seed);
}

}  // namespace feed_texts
