/*
 * Writes JSON by appending to a string the caller owns, so a message grows in one buffer; blob
 * builds on append_string to make a filler message of a given length.
 */
#include "json_out.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace sim::json {

void append_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_number(std::string& out, double value) {
  // JSON has no text for NaN or infinity, so they are replaced before formatting.
  if (!std::isfinite(value)) value = 0;
  std::array<char, 32> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), ec == std::errc{} ? end : buf.data());
}

void append_integer(std::string& out, std::int64_t value) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), ec == std::errc{} ? end : buf.data());
}

std::string blob(std::size_t size, std::string_view sym) {
  std::string head = R"({"type":"update","symbols":[)";
  if (!sym.empty()) {
    head += R"({"sym":)";
    append_string(head, sym);
    head += R"(,"last":1,"vol":1,"hod":1,"hodc":1,"dvol":1,"tc":1,"vpm":1})";
  }
  head += R"(],"pad":")";
  static constexpr std::string_view TAIL = R"("})";
  // Without a symbol the head takes 37 bytes and the tail 2, so size 39 gives an object with an
  // empty pad, while 38 gives 38 plain 'x' characters that are not JSON.
  if (size < head.size() + TAIL.size()) return std::string(size, 'x');
  std::string out;
  out.reserve(size);
  out += head;
  out.append(size - head.size() - TAIL.size(), 'x');
  out += TAIL;
  return out;
}

}  // namespace sim::json
