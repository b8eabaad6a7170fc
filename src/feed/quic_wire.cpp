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

ReplyLineReader::Step ReplyLineReader::push(char byte) {
  if (byte == '\n') return Step::Done;
  line_ += byte;
  return line_.size() > MAX_REPLY_LINE ? Step::TooLarge : Step::More;
}

Result<std::string> ReplyLineReader::take() {
  if (auto why = utf8_error(line_)) return Error(*why);
  return std::move(line_);
}

}  // namespace scanner::feed
