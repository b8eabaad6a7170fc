#pragma once
// The login line of the QUIC feed: the first bytes a client sends, on the bidirectional stream
// it opens, and what the server compares them with. The client and the server both build it
// here, so a key escapes the same way on both sides.

#include <string>
#include <string_view>

namespace scanner::quic {

// {"action":"auth","api_key":KEY} and a line feed, the key as a JSON string: the quote and the
// backslash escaped, the control characters that JSON names in their short form (\t, \n, ...),
// the others as \u00XX, every other byte as it is.
std::string login_line(std::string_view api_key);

// Whether `line`, as received up to its line feed (which it does not hold), is the login with
// this key.
bool is_login_line(std::string_view line, std::string_view api_key);

}  // namespace scanner::quic
