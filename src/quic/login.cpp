/*
 * Builds the JSON line that logs in with an API key, and tests whether a given line, its newline
 * already removed, is that same login. Both go through login_line, so the escaping of the key
 * cannot differ between them.
 */
#include "quic/login.hpp"

namespace scanner::quic {
namespace {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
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
        if (const auto u = static_cast<unsigned char>(c); u < 0x20) {
          out += "\\u00";
          out += HEX[u >> 4];
          out += HEX[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string login_line(std::string_view api_key) {
  std::string line = R"({"action":"auth","api_key":)";
  // The 4 are two quotes, the brace and the newline; escapes can still make the line grow.
  line.reserve(line.size() + api_key.size() + 4);
  append_json_string(line, api_key);
  line += "}\n";
  return line;
}

bool is_login_line(std::string_view line, std::string_view api_key) {
  const std::string expected = login_line(api_key);
  // An exact comparison: other spacing or key order does not match.
  return line == std::string_view(expected).substr(0, expected.size() - 1);
}

}  // namespace scanner::quic
