#include "feed/quic_attempt.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "feed/builtin_roots.hpp"
#include "feed/quic_stream_read.hpp"
#include "feed/quic_url.hpp"
#include "feed/quic_wire.hpp"
#include "quic/client.hpp"
#include "quic/login.hpp"
#include "quic/tls.hpp"

namespace scanner::feed {

namespace asio = boost::asio;

namespace {

// One stream of a connection, readable by quic_read_line and read_first_frame.
struct ConnectionStream {
  std::shared_ptr<quic::ClientConnection> conn;
  std::int64_t id;
  asio::awaitable<Result<std::string>> read_exact(std::size_t n) { return conn->read_exact(id, n); }
};

// Whatever way the attempt ends, the connection stops; one still open is closed with code 0
// and an empty reason.
class ConnectionGuard {
 public:
  explicit ConnectionGuard(std::shared_ptr<quic::ClientConnection> conn) : conn_(std::move(conn)) {}
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;
  ~ConnectionGuard() {
    conn_->close(quic::CloseReason::Plain);
    conn_->shutdown();
  }

 private:
  std::shared_ptr<quic::ClientConnection> conn_;
};

QuicAttemptEnd retry(Error e) {
  return {std::move(e), AttemptEnd::Retry};
}

using SharedCredentials = std::shared_ptr<const quic::TlsCredentials>;

// The built-in roots, parsed: the system bundle's certificates (144 on Debian 12) become tens
// of thousands of small blocks, about 3.5 MB.
Result<SharedCredentials> load_credentials() {
  auto credentials = quic::TlsCredentials::trusting(builtin_roots_pem());
  if (!credentials) return std::move(credentials.error());
  return std::make_shared<const quic::TlsCredentials>(std::move(*credentials));
}

asio::awaitable<QuicAttemptEnd> attempt_on_strand(std::string quic_url, std::string api_key, FeedSink sink,
                                                  QuicClientOptions options, SharedCredentials credentials) {
  auto target = parse_quic_url(quic_url);
  if (!target) co_return retry(std::move(target.error()));

  auto executor = co_await asio::this_coro::executor;
  auto created = quic::ClientConnection::create(executor, *target, options.transport, std::move(credentials));
  if (!created) co_return retry(std::move(created.error()));
  std::shared_ptr<quic::ClientConnection> conn = *created;
  ConnectionGuard guard(conn);

  if (auto hs = co_await conn->handshake(); !hs) co_return retry(std::move(hs.error()));
  auto auth_id = conn->open_bidi_stream();
  if (!auth_id) co_return retry(std::move(auth_id.error()));
  conn->send(*auth_id, quic::login_line(api_key));

  ConnectionStream auth{conn, *auth_id};
  auto reply = co_await quic_read_line(auth);
  if (!reply) co_return retry(std::move(reply.error()));
  if (!reply_accepted(*reply)) {
    conn->close(quic::CloseReason::AuthFailed);
    co_return retry(Error("QUIC auth failed: " + *reply));
  }
  sink.on_connected(true);

  for (;;) {
    // ngtcp2 (1.x before 1.23) keeps every stream the server reset before any of its bytes
    // came until the connection ends, so the connection is replaced now and then; what the
    // server already sent on it is taken in first.
    if (conn->streams_accepted() >= options.streams_per_connection)
      conn->begin_drain(options.drain_patience, options.drain_limit);
    auto id = co_await conn->accept_uni_stream();
    if (!id) {
      const std::string why = id.error().message();
      conn->close(quic::CloseReason::Done);
      co_return retry(std::move(id.error()).context("QUIC uni stream error: " + why));
    }
    if (!*id) {
      conn->close(quic::CloseReason::Done);
      co_return QuicAttemptEnd{
          Error("connection replaced after " + std::to_string(conn->streams_accepted()) + " streams"),
          AttemptEnd::ReconnectNow};
    }
    ConnectionStream stream{conn, **id};
    auto text = co_await read_first_frame(stream);
    conn->abandon_stream(**id);
    if (!text) continue;
    sink.on_text(*text);
  }
}

asio::awaitable<QuicAttemptEnd> attempt_with(std::string quic_url, std::string api_key, FeedSink sink,
                                             QuicClientOptions options, SharedCredentials credentials) {
  // The connection's packet pump and this attempt share one strand, so neither needs a lock.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(
      strand,
      attempt_on_strand(std::move(quic_url), std::move(api_key), std::move(sink), std::move(options),
                        std::move(credentials)),
      asio::use_awaitable);
}

}  // namespace

asio::awaitable<QuicAttemptEnd> quic_connect_and_consume(std::string quic_url, std::string api_key,
                                                         FeedSink sink, QuicClientOptions options) {
  auto credentials = load_credentials();
  if (!credentials) co_return retry(std::move(credentials.error()));
  co_return co_await attempt_with(std::move(quic_url), std::move(api_key), std::move(sink),
                                  std::move(options), std::move(*credentials));
}

asio::awaitable<void> quic_consumer_loop_with(std::string quic_url, std::string api_key, FeedSink sink,
                                              QuicClientOptions options) {
  // The roots are parsed once for the whole feed, not once a connection. Made and freed with
  // every connection, their small blocks land all over whatever heap a flood's streams left
  // behind, and the few blocks that outlive a connection among them keep more of its pages
  // resident each time: the process grows by a few MB an hour though nothing leaks.
  auto credentials = std::make_shared<SharedCredentials>();
  Attempt attempt = [quic_url, api_key, sink, options, credentials]() -> asio::awaitable<AttemptEnd> {
    if (!*credentials) {
      auto loaded = load_credentials();
      if (!loaded) co_return AttemptEnd::Retry;
      *credentials = std::move(*loaded);
    }
    QuicAttemptEnd end = co_await attempt_with(quic_url, api_key, sink, options, *credentials);
    co_return end.end;
  };
  co_await run_feed_cycle(std::move(sink), std::move(attempt));
}

}  // namespace scanner::feed
