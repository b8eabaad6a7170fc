// The WebSocket feed client. All of Beast and Asio's TLS stream lives in this one translation
// unit: it is slow to compile.
#include "feed/ws_client.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/wire.hpp"
#include "feed/batching_executor.hpp"
#include "feed/feed_cycle.hpp"
#include "feed/tls_context.hpp"
#include "feed/ws_socket.hpp"
#include "feed/ws_text.hpp"
#include "feed/ws_url.hpp"

namespace scanner::feed {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

using wire::WS_FRAME_LIMIT;
using wire::WS_MESSAGE_LIMIT;
// After a message bigger than this the read buffer is given back, so one huge message does
// not pin its memory for the rest of the connection.
constexpr std::size_t KEPT_BUFFER = std::size_t{1} << 20;
constexpr std::size_t MESSAGE_BUFFER = std::size_t{64} << 10;

// The opening handshake carries exactly these headers and nothing Beast might add.
void shape_request(websocket::request_type& req) {
  static constexpr std::array<http::field, 5> ALLOWED = {
      http::field::host, http::field::connection, http::field::upgrade, http::field::sec_websocket_version,
      http::field::sec_websocket_key};
  req.set(http::field::connection, "Upgrade");
  std::vector<std::string> extra;
  for (const auto& field : req) {
    if (std::find(ALLOWED.begin(), ALLOWED.end(), field.name()) == ALLOWED.end()) {
      extra.emplace_back(field.name_string());
    }
  }
  for (const auto& name : extra) req.erase(name);
}

std::string_view as_text(beast::string_view bytes) {
  return {bytes.data(), bytes.size()};
}

// Beast has a message limit only, which it checks at each data frame's header: the message so
// far plus the length the header announces. Set before each read to what the message so far
// may grow to by one frame, it refuses a frame over the frame limit from its header, before
// any of the payload is read, and still holds the message as a whole to its own limit.
std::size_t limit_for_next_frame(std::size_t message_so_far) {
  return std::min(WS_MESSAGE_LIMIT, message_so_far + WS_FRAME_LIMIT);
}

std::string describe(const beast::error_code& ec) {
  if (ec == websocket::error::message_too_big) return "a frame over 16 MiB or a message over 64 MiB";
  return ec.message();
}

// The opening handshake, then every message handed to the sink until the connection
// ends. connected is true exactly while this streams: it turns false as soon as the client
// answers a Close or fails the connection, before the (bounded) teardown.
template <class NextLayer>
awaitable<Status> stream_feed(websocket::stream<NextLayer>& ws, const WsEndpoint& endpoint,
                              const FeedSink& sink) {
  // Beast's own timer stays off: the live connection has no time limit, and the teardown is
  // bounded by the socket layer (ws_socket.hpp).
  ws.set_option(
      websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
  ws.set_option(websocket::stream_base::decorator(&shape_request));
  FeedSocket& socket = beast::get_lowest_layer(ws);
  socket.on_end([&sink] { sink.on_connected(false); });
  if (sink.may_gather) {
    socket.gather_until(sink.next_look);
  } else {
    socket.never_gather();
  }
  // Ping, pong and Close payloads are handed on like messages; Beast answers pings and
  // the Close itself, and a Close's reason is handed on before that answer goes out.
  ws.control_callback([&sink, &socket](websocket::frame_type kind, beast::string_view payload) {
    const std::string_view text = as_text(payload);
    if (is_utf8(text)) sink.on_text(text);
    if (kind == websocket::frame_type::close) {
      // The answer and the teardown run under the bound from here on.
      socket.end_now();
      socket.bound_teardown();
    }
  });

  if (auto [ec] = co_await ws.async_handshake(endpoint.host_header, endpoint.target, nothrow); ec) {
    co_return Error("WebSocket handshake failed: " + ec.message());
  }
  sink.on_connected(true);

  beast::flat_buffer buffer;
  buffer.reserve(MESSAGE_BUFFER);
  for (;;) {
    // One message, as async_read would read it, with the frame limit set before each read.
    // A read takes in at most one data frame's payload, so no other header is checked under
    // a limit meant for an earlier point of the message.
    beast::error_code ec;
    std::size_t message_so_far = 0;
    do {
      ws.read_message_max(limit_for_next_frame(message_so_far));
      std::size_t size = 0;
      std::tie(ec, size) = co_await ws.async_read_some(buffer, 0, nothrow);
      message_so_far += size;
    } while (!ec && !ws.is_message_done());
    if (ec) {
      // Before the stream and its socket go away.
      sink.on_connected(false);
      co_return Error("WebSocket connection ended: " + describe(ec));
    }
    const auto data = buffer.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    // Beast has checked a text message's UTF-8 already (and failed the read if it was bad).
    if (ws.got_text() || is_utf8(text)) sink.on_text(text);
    buffer.consume(buffer.size());
    if (buffer.capacity() > KEPT_BUFFER) {
      buffer.shrink_to_fit();
      buffer.reserve(MESSAGE_BUFFER);
    }
  }
}

awaitable<Status> connect_and_consume(const std::string& url, const FeedSink& sink) {
  auto endpoint = parse_ws_url(url);
  if (!endpoint) co_return std::move(endpoint.error());

  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [resolve_ec, addresses] = co_await resolver.async_resolve(endpoint->host, endpoint->port, nothrow);
  if (resolve_ec || addresses.empty()) co_return Error("could not resolve to any address");

  // Tries the addresses in order; on failure the error is the last address's.
  beast::tcp_stream tcp_stream(executor);
  if (auto [ec, used] = co_await tcp_stream.async_connect(addresses, nothrow); ec) {
    co_return Error("connection to " + endpoint->host + " failed: " + ec.message());
  }
  enable_keepalive(tcp_stream.socket());

  if (!endpoint->secure) {
    websocket::stream<BufferedSocket> ws(FeedSocket(std::move(tcp_stream)));
    size_for_throughput(ws.next_layer());
    co_return co_await stream_feed(ws, *endpoint, sink);
  }

  auto native_context = make_client_tls_context();
  if (!native_context) co_return std::move(native_context.error());
  asio::ssl::context tls_context(native_context->release());
  websocket::stream<beast::ssl_stream<FeedSocket>> ws(FeedSocket(std::move(tcp_stream)), tls_context);
  if (auto prepared = prepare_tls_client(ws.next_layer().native_handle(), endpoint->host); !prepared) {
    co_return std::move(prepared.error());
  }
  if (auto [ec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, nothrow); ec) {
    co_return Error("TLS handshake with " + endpoint->host + " failed: " + ec.message());
  }
  co_return co_await stream_feed(ws, *endpoint, sink);
}

awaitable<AttemptEnd> attempt(std::string url, FeedSink sink) {
  // The feed never reports: an attempt's error shows only as connected == false.
  (void)co_await connect_and_consume(url, sink);
  co_return AttemptEnd::Retry;
}

}  // namespace

awaitable<void> ws_consumer_loop(std::string url, FeedSink sink) {
  // A named local, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  Attempt one_attempt = [url, sink] { return attempt(url, sink); };
  // The connection's handlers never run at the same time (a strand), and the ones they post
  // run in the same go on the same thread (batching_executor.hpp): one message read from
  // buffered bytes then costs no trip through the io_context.
  const auto executor = co_await asio::this_coro::executor;
  if (const auto* io = executor.target<asio::io_context::executor_type>()) {
    co_await asio::co_spawn(BatchingExecutor(io->context()), run_feed_cycle(sink, std::move(one_attempt)),
                            asio::use_awaitable);
  } else {
    co_await asio::co_spawn(asio::make_strand(executor), run_feed_cycle(sink, std::move(one_attempt)),
                            asio::use_awaitable);
  }
}

}  // namespace scanner::feed
