#pragma once
// The QUIC feed's application protocol over bytes: the reply to the login line (the line
// itself is quic/login.hpp, the frame on each server-opened stream quic/frame.hpp). Pure
// functions and small state machines, so they can be tested and fuzzed without a network.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "quic/frame.hpp"

namespace scanner::feed {

inline constexpr std::size_t MAX_REPLY_LINE = 4096;
using quic::frame_length;
using quic::QUIC_FRAME_LIMIT;
using quic::utf8_error;
inline constexpr std::string_view AUTH_OK_TOKEN = "\"ok\"";

// The success test: a plain substring test on the raw line.
bool reply_accepted(std::string_view line);

// Collects the reply one byte at a time up to its line feed.
class ReplyLineReader {
 public:
  ReplyLineReader() { line_.reserve(256); }
  enum class Step { More, Done, TooLarge };
  Step push(char byte);
  // Valid once push returned Done: the line without its line feed, checked for UTF-8.
  Result<std::string> take();

 private:
  std::string line_;
};

}  // namespace scanner::feed
