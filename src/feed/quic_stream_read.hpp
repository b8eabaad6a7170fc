#pragma once
// Reading the authentication reply and a message frame from a stream. `Stream` is anything
// with `boost::asio::awaitable<Result<std::string>> read_exact(std::size_t n)` that yields
// exactly n bytes or an error saying why not (ended early, reset, connection failed).

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "feed/quic_wire.hpp"

namespace scanner::feed {

// One line up to its line feed, read one byte at a time; the line feed is not part of it.
template <class Stream>
boost::asio::awaitable<Result<std::string>> quic_read_line(Stream& stream) {
  ReplyLineReader reader;
  for (;;) {
    auto byte = co_await stream.read_exact(1);
    if (!byte) {
      const std::string why = byte.error().message();
      co_return std::move(byte.error()).context("read_line failed: " + why);
    }
    switch (reader.push((*byte)[0])) {
      case ReplyLineReader::Step::Done:
        co_return reader.take();
      case ReplyLineReader::Step::TooLarge:
        co_return Error("Response too large");
      case ReplyLineReader::Step::More:
        break;
    }
  }
}

// The text of the stream's first frame, or nothing when the stream is to be dropped: it ends
// or fails before 4 + N bytes, announces more than QUIC_FRAME_LIMIT, or is not UTF-8.
template <class Stream>
boost::asio::awaitable<std::optional<std::string>> read_first_frame(Stream& stream) {
  auto header = co_await stream.read_exact(4);
  if (!header) co_return std::nullopt;
  const std::uint32_t length = frame_length(reinterpret_cast<const unsigned char*>(header->data()));
  // Dropped unread: the length alone decides, so no large buffer is ever allocated for it.
  if (length > QUIC_FRAME_LIMIT) co_return std::nullopt;
  auto body = co_await stream.read_exact(length);
  if (!body) co_return std::nullopt;
  if (utf8_error(*body)) co_return std::nullopt;
  co_return std::move(*body);
}

}  // namespace scanner::feed
