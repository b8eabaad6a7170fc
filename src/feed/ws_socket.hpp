#pragma once
// The feed's TCP layer under the WebSocket stream: Beast's timed stream, with a teardown that
// cannot be held open by the server, and TCP keep-alive so that a dead path is noticed.
//
// Once the client has answered a Close or failed the connection, Beast tears the connection
// down through async_teardown, found by argument-dependent lookup on the stream types below.
// Beast's own teardown reads until the server closes TCP, without any limit; these bound it.
// A live connection keeps no time limit at all: the bound starts only when the client has
// decided that the connection has ended.
//
// Reads gather: while messages come in a steady stream, a read that finds the socket drained
// lets data gather before it looks again, so that a feed of a thousand small messages a second
// wakes a worker about ten times a second, not a thousand (each wakeup is a thread switch and
// several system calls, which cost far more than the message). A gather lasts until just
// before the receiver next looks at what came in (for scanner-tui, the screen's next frame):
// what gathered is in when it looks, so the screen shows it no later than it would have anyway.
// A receiver that does not say when it looks gathers for READ_GATHER. A stream heavy enough to
// fill the low-water mark within one gather gathers at most READ_GATHER, and still no later
// than the look: the reads at the end of a long gather of it could not all be done by then. A
// receiver that needs each text as it comes never gathers. A feed that pauses longer than
// READ_GATHER is waited for as usual, so a lone message is not delayed, and a flood never finds
// the socket drained, so it is never held back.

#include <algorithm>
#include <array>
#include <boost/asio/compose.hpp>
#include <boost/asio/coroutine.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "feed/feed_sink.hpp"

namespace scanner::feed {

// How long the client waits for the server's side of a teardown before it closes the socket.
inline constexpr std::chrono::milliseconds TEARDOWN_WAIT{750};

// Keep-alive: probes after 15 s of silence, then every 5 s; the third unanswered one (or
// 30 s without an acknowledgement of data sent) ends the connection.
inline constexpr int KEEPALIVE_IDLE_S = 15;
inline constexpr int KEEPALIVE_INTERVAL_S = 5;
inline constexpr int KEEPALIVE_PROBES = 3;
inline constexpr unsigned USER_TIMEOUT_MS = 30'000;

// How long a read in a steady stream lets data gather once the socket is drained, when the
// receiver does not say when it next looks, and at most in a heavy stream: well under the main
// loop's wait, which is what the screen's delay is made of anyway. A wait for data shorter than
// this marks a steady stream.
inline constexpr std::chrono::milliseconds READ_GATHER{25};
// The longest gather, whatever the receiver says.
inline constexpr std::chrono::milliseconds LONGEST_GATHER{100};
// While data gathers, the kernel wakes no one for less than this (SO_RCVLOWAT): the reactor
// keeps the socket in epoll, edge-triggered, and would otherwise wake a worker for every
// segment although no read is waiting. A thousand messages of 270 bytes a second stay under
// it for a whole gather; a gather that took in this much makes the next one short. Small enough
// to leave the receive window alone (the kernel clamps the window to a mark whose room
// exceeds the receive buffer, 128 KiB by default).
inline constexpr int GATHER_LOW_WATER = 32 << 10;

namespace detail {
template <class Buffers>
struct GatheringRead;
}

class FeedSocket : public boost::beast::tcp_stream {
 public:
  explicit FeedSocket(boost::beast::tcp_stream&& connected)
      : boost::beast::tcp_stream(std::move(connected)), gather_(get_executor()) {
    // For read_now alone: Asio's own asynchronous operations do not depend on this mode.
    boost::system::error_code ec;
    socket().non_blocking(true, ec);
    can_gather_ = !ec;
  }

  // Hides Beast's: every layer above (the read buffer, TLS, WebSocket) reads through this.
  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
        detail::GatheringRead<Buffers>{{}, *this, buffers}, handler, *this);
  }

  // Called once, when the client decides that the connection has ended (before the bounded
  // wait), so that the status turns false without waiting for the server.
  void on_end(std::function<void()> f) { on_end_ = std::move(f); }
  void end_now() {
    if (auto f = std::exchange(on_end_, nullptr)) f();
  }

  // Arms the teardown bound: the first call fixes the deadline, every call applies it to the
  // operations that start after it (Beast's stream skips a direction whose operation is pending,
  // so the teardown calls this again before each of its own).
  void bound_teardown() {
    if (!deadline_) deadline_ = std::chrono::steady_clock::now() + TEARDOWN_WAIT;
    expires_at(*deadline_);
  }

  std::array<char, 1024>& drain_buffer() { return drain_; }

  // Where reads in a steady stream let data gather up to; empty: READ_GATHER each time.
  void gather_until(LookTime until) { gather_until_ = std::move(until); }
  // Every read from here on waits for data as it comes (a TLS handshake may have gathered).
  void never_gather() noexcept {
    gathering(false);
    can_gather_ = false;
  }

  // Raises the low-water mark while data gathers; lowers it to one byte before any wait for
  // data (the teardown's too).
  void gathering(bool on) noexcept;

 private:
  template <class Buffers>
  friend struct detail::GatheringRead;

  // What the socket holds now, without waiting (whatever the low-water mark): would_block when
  // it holds nothing.
  template <class Buffers>
  std::size_t read_now(const Buffers& buffers, boost::system::error_code& ec) {
    return socket().read_some(buffers, ec);
  }
  // The end of a gather that starts now.
  std::chrono::steady_clock::time_point gather_end() const {
    const auto now = std::chrono::steady_clock::now();
    if (gather_until_) {
      if (const auto until = gather_until_(); until && *until > now)
        return std::min(*until, now + (heavy_ ? READ_GATHER : LONGEST_GATHER));
    }
    return now + READ_GATHER;
  }

  bool gathering_ = false;

  boost::asio::steady_timer gather_;
  LookTime gather_until_;
  bool can_gather_ = false;
  // The last wait for data was shorter than READ_GATHER, or a gathered read found some.
  bool steady_ = false;
  // Taken in since the last wait for data ended, by every read until the socket was drained:
  // a layer above may read a little at a time (TLS reads one record of at most 17 KiB).
  std::size_t taken_ = 0;
  // The reads after the last wait took GATHER_LOW_WATER bytes or more.
  bool heavy_ = false;
  std::function<void()> on_end_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::array<char, 1024> drain_{};
};

// Sets keep-alive on a connected socket. Failures are ignored: the feed works without it.
void enable_keepalive(boost::asio::ip::tcp::socket& socket) noexcept;

// The plain feed reads the socket through this: one read takes in up to STREAM_BUFFER bytes,
// many small messages at once, where Beast alone would read 1.5 KB at a time.
using BufferedSocket = boost::beast::buffered_read_stream<FeedSocket, boost::beast::flat_buffer>;
inline constexpr std::size_t STREAM_BUFFER = std::size_t{256} << 10;

inline void size_for_throughput(BufferedSocket& stream) {
  stream.capacity(STREAM_BUFFER);
  stream.buffer().reserve(STREAM_BUFFER);
}

namespace detail {

template <class Buffers>
struct GatheringRead : boost::asio::coroutine {
  FeedSocket& socket;
  Buffers buffers;
  boost::system::error_code read_ec{};
  std::size_t read_size = 0;
  std::chrono::steady_clock::time_point waiting_since{};

  template <class Self>
  void operator()(Self& self, boost::system::error_code ec = {}, std::size_t size = 0) {
    BOOST_ASIO_CORO_REENTER(*this) {
      if (socket.steady_ && socket.can_gather_) {
        read_size = socket.read_now(buffers, read_ec);
        if (read_ec != boost::asio::error::would_block) {
          socket.taken_ += read_size;
          // Completing inside the initiating call would let a reader that loops recurse.
          BOOST_ASIO_CORO_YIELD boost::asio::post(socket.get_executor(), std::move(self));
          self.complete(read_ec, read_size);
          return;
        }
        socket.heavy_ = socket.taken_ >= static_cast<std::size_t>(GATHER_LOW_WATER);
        socket.taken_ = 0;
        socket.gathering(true);
        socket.gather_.expires_at(socket.gather_end());
        BOOST_ASIO_CORO_YIELD socket.gather_.async_wait(std::move(self));
        if (ec) {
          self.complete(ec, 0);
          return;
        }
        read_size = socket.read_now(buffers, read_ec);
        if (read_ec != boost::asio::error::would_block) {
          socket.taken_ = read_size;
          self.complete(read_ec, read_size);
          return;
        }
        socket.steady_ = false;
      }
      socket.gathering(false);
      waiting_since = std::chrono::steady_clock::now();
      BOOST_ASIO_CORO_YIELD static_cast<boost::beast::tcp_stream&>(socket).async_read_some(buffers,
                                                                                           std::move(self));
      socket.steady_ = !ec && std::chrono::steady_clock::now() - waiting_since < READ_GATHER;
      socket.taken_ = size;
      self.complete(ec, size);
    }
  }
};

template <class T>
struct is_tls : std::false_type {};
template <class T>
struct is_tls<boost::beast::ssl_stream<T>> : std::true_type {};

// The close_notify exchange; only ever called on TLS streams.
template <class Stream, class Self>
void shutdown_tls(Stream&, Self&&) {}
template <class Next, class Self>
void shutdown_tls(boost::beast::ssl_stream<Next>& stream, Self&& self) {
  stream.async_shutdown(std::forward<Self>(self));
}

// Under the bound: the TLS close_notify exchange when there is TLS, then FIN, then whatever
// still comes is read and dropped until the server's FIN; then the socket is closed either way.
template <class Stream>
struct BoundedTeardown : boost::asio::coroutine {
  Stream& stream;

  FeedSocket& socket() { return boost::beast::get_lowest_layer(stream); }

  template <class Self>
  void operator()(Self& self, boost::system::error_code ec = {}, std::size_t = 0) {
    BOOST_ASIO_CORO_REENTER(*this) {
      socket().end_now();
      socket().gathering(false);
      socket().bound_teardown();
      if (is_tls<Stream>::value) {
        BOOST_ASIO_CORO_YIELD shutdown_tls(stream, std::move(self));
      }
      socket().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
      ec = {};
      while (!ec) {
        socket().bound_teardown();
        BOOST_ASIO_CORO_YIELD static_cast<boost::beast::tcp_stream&>(socket()).async_read_some(
            boost::asio::buffer(socket().drain_buffer()), std::move(self));
      }
      {
        boost::system::error_code ignored;
        socket().socket().close(ignored);
      }
      self.complete(ec == boost::asio::error::eof ? boost::system::error_code{} : ec);
    }
  }
};

template <class Stream, class Handler>
void bounded_teardown(Stream& stream, Handler& handler) {
  boost::asio::async_compose<Handler, void(boost::system::error_code)>(BoundedTeardown<Stream>{{}, stream},
                                                                       handler, stream);
}

}  // namespace detail

// Found by Beast through argument-dependent lookup, for each stream the feed uses.
template <class Handler>
void async_teardown(boost::beast::role_type, BufferedSocket& stream, Handler&& handler) {
  detail::bounded_teardown(stream, handler);
}

template <class Handler>
void async_teardown(boost::beast::role_type, boost::beast::ssl_stream<FeedSocket>& stream,
                    Handler&& handler) {
  detail::bounded_teardown(stream, handler);
}

}  // namespace scanner::feed
