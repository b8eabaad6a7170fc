#pragma once
// The rows both flood benchmarks send: one held symbol per index, every field present.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace flood {

inline std::string symbol(std::size_t i) {
  std::string s;
  for (int k = 0; k < 4; ++k) {
    s += static_cast<char>('A' + i % 26);
    i /= 26;
  }
  return s;
}

// A row with every field, sized like the sim's generated rows (about 280 bytes).
inline std::string full_row(std::size_t i, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> price(1, 400);
  std::uniform_int_distribution<std::int64_t> volume(1'000, 90'000'000);
  const double last = std::round(price(rng) * 100) / 100;
  const std::int64_t vol = volume(rng);
  std::ostringstream o;
  o << R"({"sym":")" << symbol(i) << R"(","name":"Meridian Robotics Holdings","last":)" << last
    << R"(,"chg":)" << std::round((price(rng) - 200) / 20 * 100) / 100 << R"(,"vol":)" << vol
    << R"(,"rvol":1.37,"float":)" << vol * 7 << R"(,"gap":-0.42,"hod":)" << last * 1.01 << R"(,"hodc":)"
    << i % 17 << R"(,"dvol":)" << std::round(last * static_cast<double>(vol)) << R"(,"mcap":)"
    << std::round(last * static_cast<double>(vol) * 9) << R"(,"sector":"Technology","tc":)" << i * 3 + 11
    << R"(,"vpm":)" << vol / 390 << "}";
  return o.str();
}

}  // namespace flood
