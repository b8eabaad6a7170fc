/*
 * Puts bytes into the forms the sim sends or logs: a length-prefixed frame, and hex text that
 * from_hex turns back into the same bytes.
 */
#include "encode.hpp"

#include <cstdint>

#include "base/wire.hpp"

namespace sim::encode {

std::string frame(std::string_view payload) {
  std::string out;
  scanner::wire::append_quic_frame_prefix(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Reading each byte as unsigned keeps the shift result within 0 to 15; 0xc3 gives indexes 12 and
  // 3, so "c3".
  for (unsigned char c : bytes) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 0xF];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  // The even length checked above keeps hex[i + 1] in range; empty input skips the loop and yields
  // an empty string, not nullopt.
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace sim::encode
