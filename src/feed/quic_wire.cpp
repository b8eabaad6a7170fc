/*
 * Gathers the login reply byte by byte until push reports Done, then checks and hands out the
 * line.
 */
#include "feed/quic_wire.hpp"

namespace scanner::feed {

bool reply_accepted(std::string_view line) {
  return line.find(AUTH_OK_TOKEN) != std::string_view::npos;
}

ReplyLineReader::Step ReplyLineReader::push(char byte) {
  if (byte == '\n') return Step::Done;
  line_ += byte;
  // The line feed is not counted: 4096 bytes still pass, the 4097th is too large.
  return line_.size() > MAX_REPLY_LINE ? Step::TooLarge : Step::More;
}

Result<std::string> ReplyLineReader::take() {
  if (auto why = utf8_error(line_)) return Error(*why);
  return std::move(line_);
}

}  // namespace scanner::feed
