// Stream bytes of any shape through the two readers of the QUIC feed: the authentication reply
// line and the first frame of a unidirectional stream. Neither may crash, read past what it
// needs, or hand back something the rules forbid.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "feed/quic_stream_read.hpp"
#include "feed/quic_wire.hpp"

namespace {

struct BufferStream {
  std::string_view bytes;
  std::size_t pos = 0;
  boost::asio::awaitable<scanner::Result<std::string>> read_exact(std::size_t n) {
    if (bytes.size() - pos < n) {
      pos = bytes.size();
      co_return scanner::Error("stream ended early");
    }
    std::string out(bytes.substr(pos, n));
    pos += n;
    co_return out;
  }
};

boost::asio::awaitable<void> check(std::string_view bytes) {
  using namespace scanner::feed;
  BufferStream reply{bytes};
  auto line = co_await quic_read_line(reply);
  if (line.ok()) {
    if (line->size() > MAX_REPLY_LINE || line->find('\n') != std::string::npos) std::abort();
    if (utf8_error(*line)) std::abort();
    if (reply.pos != line->size() + 1) std::abort();
  }

  BufferStream stream{bytes};
  auto text = co_await read_first_frame(stream);
  if (text) {
    if (text->size() > QUIC_FRAME_LIMIT || utf8_error(*text)) std::abort();
    if (stream.pos != 4 + text->size()) std::abort();
    if (bytes.substr(4, text->size()) != *text) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::asio::io_context io;
  boost::asio::co_spawn(io, check({reinterpret_cast<const char*>(data), size}), boost::asio::detached);
  io.run();
  return 0;
}
