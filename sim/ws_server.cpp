#include "ws_server.hpp"

#include <linux/filter.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <memory>
#include <optional>

#include "ws_frames.hpp"

namespace sim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::awaitable;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The api_key the handshake's query gives, if any.
std::optional<std::string> api_key_of(std::string_view target) {
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return std::nullopt;
  for (auto param : parsed->params()) {
    if (param.key == "api_key" && param.has_value) return std::string(param.value);
  }
  return std::nullopt;
}

// From now on every packet of the peer's is dropped before TCP sees it: nothing is
// acknowledged or answered, as when the network path between the two has died.
void drop_every_packet(tcp::socket& socket) {
  sock_filter drop_all{BPF_RET | BPF_K, 0, 0, 0};
  sock_fprog program{1, &drop_all};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

void reset(tcp::socket& socket) {
  beast::error_code ec;
  socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

awaitable<void> shut_down(PlainStream& stream) {
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  co_return;
}

awaitable<void> shut_down(TlsStream& stream) {
  co_await stream.async_shutdown(nothrow);
}

template <class Stream>
awaitable<void> refuse(Stream& stream, http::status status, unsigned version, std::string body) {
  http::response<http::string_body> res{status, version};
  res.set(http::field::server, "scanner-sim");
  res.set(http::field::content_type, "text/plain");
  res.keep_alive(false);
  res.body() = std::move(body);
  res.prepare_payload();
  auto [ec, n] = co_await http::async_write(stream, res, nothrow);
  if (!ec) co_await shut_down(stream);
}

// One connected WebSocket peer: the stream, and a timer that the writer sleeps on and that the
// reader cancels when the client goes away.
template <class Stream>
struct Peer {
  Peer(Stream stream, const asio::any_io_executor& executor) : ws(std::move(stream)), timer(executor) {}
  websocket::stream<Stream> ws;
  asio::steady_timer timer;
  bool reader_done = false;
  bool hold_tcp = false;  // never close TCP first; nothing the client sends is answered
};

// The client sends nothing but control frames, but a read must be pending for Beast to
// answer its pings and to see its Close.
template <class Stream>
awaitable<void> read_until_closed(std::shared_ptr<Peer<Stream>> c) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await c->ws.async_read(buffer, nothrow);
    if (ec) break;
    buffer.consume(buffer.size());
  }
  c->reader_done = true;
  c->timer.cancel();
}

// With hold_tcp the client's bytes, its Close and its TLS close_notify included, are read
// from the TCP socket itself, below Beast and TLS, and dropped: the sim neither answers nor
// closes, and sees only the client's FIN.
template <class Stream>
awaitable<void> read_raw_until_closed(std::shared_ptr<Peer<Stream>> c) {
  std::array<char, 4096> bytes;
  auto& socket = beast::get_lowest_layer(c->ws).socket();
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(bytes), nothrow);
    if (ec) break;
  }
  c->reader_done = true;
  c->timer.cancel();
}

// After the client's FIN a holding sim still keeps its side open: it writes an empty ping now
// and then until a write fails, which happens once the client has closed its socket (its
// kernel answers with a reset). A client that waited for the server's FIN would wait for good.
template <class Stream>
awaitable<void> hold_until_client_gone(Peer<Stream>& c) {
  constexpr auto PROBE_EVERY = std::chrono::milliseconds(250);
  constexpr int MOST_PROBES = 240;  // a minute: a client that never closes is not held forever
  const std::string ping = encode_frame({.opcode = WsOpcode::Ping, .payload = {}});
  for (int i = 0; i < MOST_PROBES; ++i) {
    c.timer.expires_after(PROBE_EVERY);
    co_await c.timer.async_wait(nothrow);
    auto [ec, n] = co_await asio::async_write(c.ws.next_layer(), asio::buffer(ping), nothrow);
    if (ec) co_return;
  }
}

// A dead path's socket is kept this long, past the client's keep-alive (about 30 s).
constexpr auto DEAD_PATH_KEPT = std::chrono::seconds(40);

// Raw bytes up to this size are written synchronously (see play).
constexpr std::size_t SMALL_RAW_WRITE = std::size_t{64} << 10;

template <class Stream>
awaitable<void> play(Peer<Stream>& c, Playback playback) {
  using Kind = Outgoing::Kind;
  for (;;) {
    if (c.reader_done) co_return;
    Outgoing item = playback.next();
    beast::error_code ec;
    switch (item.kind) {
      case Kind::Text:
      case Kind::Binary: {
        c.ws.binary(item.kind == Kind::Binary);
        if (item.frames <= 1) {
          std::tie(ec, std::ignore) = co_await c.ws.async_write(asio::buffer(item.payload), nothrow);
          break;
        }
        // Without auto-fragmentation each call is one frame, the first with the message's opcode.
        const std::size_t piece = item.payload.size() / item.frames;
        std::size_t at = 0;
        for (std::size_t i = 1; i <= item.frames && !ec; ++i) {
          const std::size_t n = i == item.frames ? item.payload.size() - at : piece;
          std::tie(ec, std::ignore) = co_await c.ws.async_write_some(
              i == item.frames, asio::buffer(item.payload.data() + at, n), nothrow);
          at += n;
        }
        break;
      }
      case Kind::Ping: {
        const std::size_t size =
            std::min<std::size_t>(item.payload.size(), websocket::ping_data::static_capacity);
        std::tie(ec) = co_await c.ws.async_ping(websocket::ping_data(item.payload.data(), size), nothrow);
        break;
      }
      case Kind::Sleep:
        c.timer.expires_after(item.sleep);
        co_await c.timer.async_wait(nothrow);
        break;
      case Kind::RawFrame:
        if (c.hold_tcp || item.payload.size() > SMALL_RAW_WRITE) {
          std::tie(ec, std::ignore) =
              co_await asio::async_write(c.ws.next_layer(), asio::buffer(item.payload), nothrow);
        } else {
          // A fault frame goes out before anything else runs: Beast's reader answers the client's
          // Close (the client's reply to this very frame) with a write of its own, and must not
          // find ours still pending. Only --preencode's batches are large, and no client closes
          // in the middle of those.
          asio::write(c.ws.next_layer(), asio::buffer(item.payload), ec);
        }
        break;
      case Kind::HoldTcp:
        break;
      case Kind::Close:
        if (c.hold_tcp) {
          const std::string frame = close_frame(item.payload);
          co_await asio::async_write(c.ws.next_layer(), asio::buffer(frame), nothrow);
          co_return;
        }
        co_await c.ws.async_close(websocket::close_reason(websocket::close_code::normal, item.payload),
                                  nothrow);
        co_return;
      case Kind::Drop:
        beast::get_lowest_layer(c.ws).socket().close(ec);
        co_return;
      case Kind::Reset:
        reset(beast::get_lowest_layer(c.ws).socket());
        co_return;
      case Kind::DeadPath:
        // The client's keep-alive finds out; the socket stays until well after that.
        drop_every_packet(beast::get_lowest_layer(c.ws).socket());
        c.timer.expires_after(DEAD_PATH_KEPT);
        co_await c.timer.async_wait(nothrow);
        reset(beast::get_lowest_layer(c.ws).socket());
        co_return;
      case Kind::Stall:
        co_return;
      case Kind::RawStream:
      case Kind::ResetStream:
      case Kind::HoldStream:
      case Kind::FinishHeld:
      case Kind::ResetFlood:
      case Kind::Flood:
        break;  // QUIC only
    }
    if (ec) co_return;
  }
}

template <class Stream>
awaitable<void> serve_websocket(Stream stream, Playback playback, const Options& options) {
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  auto [ec, n] = co_await http::async_read(stream, buffer, req, nothrow);
  if (ec) co_return;
  const auto key = api_key_of(req.target());
  playback.set_client(key.value_or(""));
  if (!websocket::is_upgrade(req)) {
    co_await refuse(stream, http::status::bad_request, req.version(), "WebSocket upgrade expected\n");
    co_return;
  }
  if (options.api_key && key != options.api_key) {
    co_await refuse(stream, http::status::unauthorized, req.version(), "missing or wrong api_key\n");
    co_return;
  }
  if (playback.opening() == Opening::Refuse) {
    playback.opening_done();
    co_await refuse(stream, http::status::unauthorized, req.version(), "refused\n");
    co_return;
  }

  auto executor = co_await asio::this_coro::executor;
  auto c = std::make_shared<Peer<Stream>>(std::move(stream), executor);
  c->ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "scanner-sim"); }));
  c->ws.auto_fragment(false);
  auto [accept_ec] = co_await c->ws.async_accept(req, nothrow);
  if (accept_ec) co_return;

  c->hold_tcp = playback.hold_tcp();
  if (c->hold_tcp) {
    asio::co_spawn(executor, read_raw_until_closed(c), asio::detached);
  } else {
    asio::co_spawn(executor, read_until_closed(c), asio::detached);
  }
  co_await play(*c, std::move(playback));
  if (!c->reader_done) {
    // Stalled or closing: stay until the client goes.
    c->timer.expires_at(asio::steady_timer::time_point::max());
    co_await c->timer.async_wait(nothrow);
  }
  if (c->hold_tcp) co_await hold_until_client_gone(*c);
}

awaitable<void> serve(tcp::socket socket, std::shared_ptr<ssl::context> tls, PlaybackFactory playbacks) {
  Playback playback = playbacks.make();
  const auto stall = playback.handshake_stall();
  if (stall.count() > 0) {
    asio::steady_timer timer(socket.get_executor(), stall);
    co_await timer.async_wait(nothrow);
  }
  if (playback.opening() == Opening::StallThenDrop) {
    playback.opening_done();
    co_return;  // the socket closes with this frame
  }
  PlainStream tcp_stream(std::move(socket));
  if (!tls) {
    co_await serve_websocket(std::move(tcp_stream), std::move(playback), playbacks.options());
    co_return;
  }
  TlsStream tls_stream(std::move(tcp_stream), *tls);
  auto [ec] = co_await tls_stream.async_handshake(ssl::stream_base::server, nothrow);
  if (ec) co_return;
  co_await serve_websocket(std::move(tls_stream), std::move(playback), playbacks.options());
}

awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<ssl::context> tls,
                            PlaybackFactory playbacks) {
  for (;;) {
    // Each connection runs on a strand of its own: its reader and writer never overlap.
    asio::any_io_executor strand = asio::make_strand(acceptor.get_executor());
    auto [ec, socket] = co_await acceptor.async_accept(strand, nothrow);
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors and the like: back off instead of spinning.
      asio::steady_timer timer(acceptor.get_executor(), std::chrono::milliseconds(50));
      co_await timer.async_wait(nothrow);
      continue;
    }
    asio::co_spawn(strand, serve(std::move(socket), tls, playbacks), asio::detached);
  }
}

std::shared_ptr<ssl::context> make_tls(const WsListen& listen) {
  if (listen.cert.empty()) return nullptr;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  ctx->use_certificate_chain_file(listen.cert);
  ctx->use_private_key_file(listen.key, ssl::context::pem);
  return ctx;
}

}  // namespace

unsigned short start_ws_server(asio::io_context& io, const WsListen& listen, PlaybackFactory playbacks) {
  auto tls = make_tls(listen);
  tcp::resolver resolver(io);
  const auto endpoints = resolver.resolve(listen.host, std::to_string(listen.port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service);
  if (endpoints.empty()) throw std::runtime_error("cannot resolve " + listen.host);
  const tcp::endpoint endpoint = *endpoints.begin();
  tcp::acceptor acceptor(io);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  const unsigned short port = acceptor.local_endpoint().port();
  asio::co_spawn(io, accept_loop(std::move(acceptor), std::move(tls), std::move(playbacks)), asio::detached);
  return port;
}

}  // namespace sim
