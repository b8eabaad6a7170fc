#pragma once
// Sort fields as unsigned 64-bit keys whose natural order is the field's ascending order, so
// that ordering rows compares plain integers.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace scanner::sort_keys {

inline std::uint64_t signed_key(std::int64_t v) {
  return std::bit_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}

// Monotone map of doubles onto unsigned integers: -0 and +0 map alike, so values that
// compare equal get equal keys. A not-a-number (which the feed cannot carry) gets a key at
// one end instead of breaking the ordering that sorting relies on.
inline std::uint64_t float_key(double x) {
  x += 0.0;  // -0 becomes +0
  auto bits = std::bit_cast<std::uint64_t>(x);
  return (bits & (std::uint64_t{1} << 63)) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The first eight bytes of a text, big-endian: equal keys fall back to comparing the texts.
inline std::uint64_t prefix_key(std::string_view s) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, s.data(), std::min<std::size_t>(s.size(), 8));
  std::uint64_t key = 0;
  for (unsigned char b : bytes) key = key << 8 | b;
  return key;
}

}  // namespace scanner::sort_keys
