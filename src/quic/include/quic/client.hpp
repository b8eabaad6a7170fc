#pragma once
// One client QUIC connection driven by an Asio UDP socket. Everything runs on one strand: the
// packet pump (callbacks) and the one coroutine that uses the connection. Streams are read
// with awaitable exact reads.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "quic/connection.hpp"
#include "quic/id_runs.hpp"
#include "quic/pump.hpp"
#include "quic/target.hpp"
#include "quic/tls.hpp"

namespace scanner::quic {

class ClientConnection : public std::enable_shared_from_this<ClientConnection>, private Events {
 public:
  // `strand` must be a strand: the caller's coroutine has to run on it too.
  static Result<std::shared_ptr<ClientConnection>> create(const boost::asio::any_io_executor& strand,
                                                          const Target& target,
                                                          const TransportSettings& settings,
                                                          std::shared_ptr<const TlsCredentials> credentials);
  ~ClientConnection() override;
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  boost::asio::awaitable<Status> handshake();
  Result<std::int64_t> open_bidi_stream();
  // Queues bytes on a stream without finishing it.
  void send(std::int64_t stream_id, std::string bytes);
  // Exactly n bytes of a stream, or why not ("stream ended early", "stream reset", "stream
  // given up" while draining, or the connection's error).
  boost::asio::awaitable<Result<std::string>> read_exact(std::int64_t stream_id, std::size_t n);
  // The next server-opened unidirectional stream in id order, or the connection's error.
  // While draining: nothing once every stream the server could still send on is taken in, or
  // once none arrived within the patience.
  boost::asio::awaitable<Result<std::optional<std::int64_t>>> accept_uni_stream();
  // Begins the end of the connection without losing what the server already sent: no more
  // stream credit, and every stream the server could still open is handed out by
  // accept_uni_stream. The stream last handed out is given up once no byte of it came for
  // `patience` (counted from when it was handed out if none came), the wait for the next
  // stream likewise; and everything is given up `limit` after the drain began, however
  // steadily it goes.
  void begin_drain(std::chrono::milliseconds patience, std::chrono::milliseconds limit);
  bool draining() const { return draining_; }
  // Done with a stream: the peer is asked to stop sending (code 0) and the stream's slot is
  // handed back.
  void abandon_stream(std::int64_t stream_id);
  // Sends CONNECTION_CLOSE with application code 0 while the connection is still open; after
  // the peer closed or after the idle timeout the close is silent.
  void close(CloseReason reason);
  // Stops all I/O. Pending handlers finish and release the object.
  void shutdown();

  bool is_open() const { return !failed_ && !closed_; }
  // Server streams taken in, counting those that ended before they opened.
  std::uint64_t streams_accepted() const { return streams_accepted_; }
  // How many entries the stream bookkeeping holds: bounded by the stream limit, whatever the
  // server does.
  std::size_t bookkeeping_size() const { return streams_.size() + skipped_.runs() + owed_.runs(); }

 private:
  struct RecvStream {
    std::string data;        // received, not yet read
    std::size_t offset = 0;  // read up to here
    bool fin = false;
    bool reset = false;
    bool credited = false;  // its stream slot was handed back already
  };
  struct SendStream {
    std::int64_t id;
    std::string bytes;
    std::size_t sent = 0;
  };
  // What the pump sends: the queued stream bytes, oldest first.
  class Outgoing final : public StreamSource {
   public:
    explicit Outgoing(std::deque<SendStream>& queue) : queue_(queue) {}
    Piece next() override;
    void wrote(std::size_t bytes) override;
    void blocked() override { blocked_ = true; }

   private:
    std::deque<SendStream>& queue_;
    SendStream* current_ = nullptr;
    bool blocked_ = false;
  };

  ClientConnection(const boost::asio::any_io_executor& strand,
                   std::shared_ptr<const TlsCredentials> credentials);

  // Events
  bool on_handshake_completed() override;
  void on_stream_open(std::int64_t id) override;
  void on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool fin) override;
  void on_stream_reset(std::int64_t id) override;

  void start_receive();
  void on_readable();
  void on_timer();
  void flush();
  void fail(LibraryError error);
  void wake();
  boost::asio::awaitable<void> wait_for_change();
  void credit_stream_slot(RecvStream& s);
  void skip_unread_reset(std::int64_t id);
  void skip_unopened_streams();
  std::chrono::steady_clock::time_point drain_deadline() const;
  bool given_up() const;
  RecvStream* stream(std::int64_t id);

  boost::asio::ip::udp::socket socket_;
  boost::asio::steady_timer wakeup_;  // a condition variable for the one waiting coroutine
  Pump pump_;
  // The session refers to the credentials, so they live as long as the connection.
  std::shared_ptr<const TlsCredentials> credentials_;
  std::optional<Path> path_;
  std::optional<TlsSession> tls_;
  std::unique_ptr<Connection> conn_;

  bool handshake_done_ = false;
  bool failed_ = false;   // the library ended it (peer close, idle, error)
  bool closed_ = false;   // we closed it
  bool stopped_ = false;  // shutdown() called
  std::string error_;

  std::map<std::int64_t, RecvStream> streams_;
  std::int64_t next_uni_ = FIRST_SERVER_UNI;  // lower server uni streams are finished with
  // Server uni streams at or above next_uni_ that were reset before any of their bytes came:
  // those whose slots were handed back at once, and those whose slots are handed back when the
  // cursor passes them.
  IdRuns skipped_{4};
  IdRuns owed_{4};
  std::uint64_t unread_resets_ = 0;  // streams put in skipped_ on this connection
  std::uint64_t unread_resets_at_once_ = 0;
  std::uint64_t uni_slots_ = 0;  // how many server uni streams the server may open in all
  std::uint64_t initial_uni_slots_ = 0;

  bool draining_ = false;
  std::uint64_t drain_cap_ = 0;  // draining takes in no stream slot beyond this
  std::chrono::milliseconds patience_{0};
  std::chrono::steady_clock::time_point progress_at_;  // the drain's last sign of progress
  std::chrono::steady_clock::time_point drain_end_;
  std::int64_t reading_uni_ = -1;  // the stream accept_uni_stream handed out last

  std::optional<std::int64_t> bidi_id_;
  std::deque<SendStream> sending_;
  std::uint64_t streams_accepted_ = 0;
};

}  // namespace scanner::quic
