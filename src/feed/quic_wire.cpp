#include "feed/quic_wire.hpp"

#include <array>

namespace scanner::feed {

std::string json_string(std::string_view text) {
  static constexpr std::array<char, 16> HEX = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += HEX[u >> 4];
          out += HEX[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string auth_request_line(std::string_view api_key) {
  return "{\"action\":\"auth\",\"api_key\":" + json_string(api_key) + "}\n";
}

bool reply_accepted(std::string_view line) {
  return line.find(AUTH_OK_TOKEN) != std::string_view::npos;
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    }
    // Count how many bytes of the sequence are valid before it breaks.
    std::size_t good = 1;
    while (good < width && i + good < n) {
      unsigned char c = p[i + good];
      bool ok = good == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++good;
    }
    if (good == width) {
      i += width;
      continue;
    }
    if (i + good >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " + std::to_string(i);
  }
  return std::nullopt;
}

ReplyLineReader::Step ReplyLineReader::push(char byte) {
  if (byte == '\n') return Step::Done;
  line_ += byte;
  return line_.size() > MAX_REPLY_LINE ? Step::TooLarge : Step::More;
}

Result<std::string> ReplyLineReader::take() {
  if (auto why = utf8_error(line_)) return Error(*why);
  return std::move(line_);
}

std::uint32_t frame_length(const unsigned char header[4]) {
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
         (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

}  // namespace scanner::feed
