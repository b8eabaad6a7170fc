#pragma once
// The one place that calls ngtcp2 (0.12). Everything else talks to QUIC through this
// adapter, so a move to ngtcp2 1.x (ngtcp2_ccerr*, ngtcp2_encryption_level, ...) only
// touches quic_ngtcp2.{hpp,cpp}.

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/socket.h>

#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"

namespace scanner::feed::quic {

using Timestamp = std::uint64_t;  // nanoseconds on the steady clock
inline constexpr Timestamp NO_EXPIRY = UINT64_MAX;
Timestamp now();

// Stream ids: the two low bits say who opened it and in which direction.
inline bool is_server_uni(std::int64_t id) {
  return (id & 0x3) == 0x3;
}
inline bool is_server_bidi(std::int64_t id) {
  return (id & 0x3) == 0x1;
}
inline bool is_client_uni(std::int64_t id) {
  return (id & 0x3) == 0x2;
}
inline constexpr std::int64_t FIRST_SERVER_UNI = 3;

// A local and a remote socket address as the library wants them, with their storage.
class Path {
 public:
  Path(const boost::asio::ip::udp::endpoint& local, const boost::asio::ip::udp::endpoint& remote);
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  const ngtcp2_path* get() const { return &path_; }

 private:
  sockaddr_storage local_{};
  sockaddr_storage remote_{};
  ngtcp2_path path_{};
};

// What the connection reports back while it reads packets and timers.
class Events {
 public:
  virtual ~Events() = default;
  // Returning false aborts the handshake (for example: no agreed application protocol).
  virtual bool on_handshake_completed() { return true; }
  virtual void on_stream_open(std::int64_t /*id*/) {}
  virtual void on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool fin) = 0;
  virtual void on_stream_reset(std::int64_t /*id*/) {}
  virtual void on_stream_close(std::int64_t /*id*/) {}
  virtual void on_stream_stop_sending(std::int64_t /*id*/) {}
  virtual void on_local_uni_streams_available() {}
  virtual void on_local_bidi_streams_available() {}
  virtual void on_stream_data_acked(std::int64_t /*id*/, std::uint64_t /*offset*/, std::uint64_t /*len*/) {}
};

struct TransportSettings {
  std::chrono::milliseconds idle_timeout{30'000};
  std::uint64_t max_streams_uni = 100;  // the peer may open this many at once
  std::uint64_t max_streams_bidi = 100;
  std::uint64_t stream_window_uni = 128 * 1024;
  std::uint64_t stream_window_bidi = 64 * 1024;
  // Above the sum of all uni stream windows, so streams buffered ahead can never starve
  // the one being read.
  std::uint64_t connection_window = 16 * 1024 * 1024;
};

// Why a connection ended, readable.
struct CloseInfo {
  enum class Kind { Application, Transport, Idle, VersionNegotiation };
  Kind kind = Kind::Transport;
  std::uint64_t code = 0;
  std::string reason;
};
std::string describe_peer_close(const CloseInfo& info);
std::string tls_alert_name(std::uint8_t alert);

// The header of a client's first packet, as a server needs it to accept the connection.
struct InitialPacket {
  ngtcp2_pkt_hd header{};
};
std::optional<InitialPacket> accept_initial(std::span<const std::uint8_t> datagram);

// Result of producing one packet.
struct WriteResult {
  std::ptrdiff_t packet = 0;         // bytes of packet produced (0: nothing to send)
  std::ptrdiff_t stream_bytes = -1;  // stream bytes that went into it, -1 if none
  bool stream_blocked = false;       // the stream (or its flow control) cannot take more now
  bool write_more = false;           // packet not finished: call again to coalesce
  int error = 0;                     // fatal library error, 0 if none
};

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  static Result<std::unique_ptr<Connection>> client(const Path& path, const TransportSettings& settings,
                                                    Events& events, gnutls_session_t tls);
  static Result<std::unique_ptr<Connection>> server(const Path& path, const InitialPacket& initial,
                                                    const TransportSettings& settings, Events& events,
                                                    gnutls_session_t tls);
  // Prepares a GnuTLS session for QUIC; before the connection is created.
  static Status configure_client_tls(gnutls_session_t tls);
  static Status configure_server_tls(gnutls_session_t tls);

  // 0, or a library error (see describe_error).
  int read_packet(const Path& path, std::span<const std::uint8_t> datagram, Timestamp ts);
  // Produces the next packet, carrying data of stream `stream_id` (-1 for none).
  WriteResult write_packet(std::span<std::uint8_t> out, std::int64_t stream_id,
                           std::span<const std::uint8_t> data, bool fin, bool more, Timestamp ts);
  void packets_sent(Timestamp ts);
  Timestamp expiry() const;
  int handle_expiry(Timestamp ts);

  // A CONNECTION_CLOSE packet; empty when the connection may no longer send (the peer closed,
  // it timed out, or it is already closing).
  std::ptrdiff_t write_application_close(std::span<std::uint8_t> out, std::uint64_t code,
                                         std::string_view reason, Timestamp ts);
  std::ptrdiff_t write_error_close(std::span<std::uint8_t> out, int library_error, Timestamp ts);
  bool can_send_close() const;

  std::optional<std::int64_t> open_bidi_stream();
  std::optional<std::int64_t> open_uni_stream();
  // How many more uni streams the peer lets us open now.
  std::uint64_t uni_streams_left() const;
  void consumed(std::int64_t stream_id, std::size_t bytes);  // stream and connection credit
  void discarded(std::size_t bytes);                         // connection credit only
  void allow_peer_uni_streams(std::uint64_t count);
  void stop_reading(std::int64_t stream_id, std::uint64_t code);
  void reset_stream(std::int64_t stream_id, std::uint64_t code);

  bool handshake_completed() const;
  CloseInfo peer_close() const;
  // A readable text for a library error returned by read_packet, handle_expiry, write_packet.
  std::string describe_error(int library_error) const;

 private:
  Connection(Events& events, gnutls_session_t tls) : events_(events), tls_(tls) {}
  static ngtcp2_callbacks callbacks(bool is_server);
  Status attach(ngtcp2_conn* conn);

  Events& events_;
  gnutls_session_t tls_;
  ngtcp2_conn* conn_ = nullptr;
  ngtcp2_crypto_conn_ref conn_ref_{};
  bool alpn_refused_ = false;
};

}  // namespace scanner::feed::quic
