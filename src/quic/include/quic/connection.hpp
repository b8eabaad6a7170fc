#pragma once
// One QUIC connection as the library drives it: packets in, packets out, streams and their
// credit. The one place that calls ngtcp2 (1.x); nothing of the library shows here, so a change
// of its version touches only this layer's sources.

#include <boost/asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "quic/tls.hpp"
#include "quic/types.hpp"

namespace scanner::quic {

// A local and a remote socket address as the library wants them, with their storage.
class Path {
 public:
  Path(const boost::asio::ip::udp::endpoint& local, const boost::asio::ip::udp::endpoint& remote);
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  ~Path();

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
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
  virtual void on_stream_data_acked(std::int64_t /*id*/, std::uint64_t /*offset*/, std::uint64_t /*len*/) {}
};

// Result of producing one packet.
struct WriteResult {
  std::ptrdiff_t packet = 0;         // bytes of packet produced (0: nothing to send)
  std::ptrdiff_t stream_bytes = -1;  // stream bytes that went into it, -1 if none
  bool stream_blocked = false;       // the stream (or its flow control) cannot take more now
  bool write_more = false;           // packet not finished: call again to coalesce
  std::optional<LibraryError> error;
};

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // `tls` must outlive the connection.
  static Result<std::unique_ptr<Connection>> client(const Path& path, const TransportSettings& settings,
                                                    Events& events, const TlsSession& tls);

  std::optional<LibraryError> read_packet(const Path& path, std::span<const std::uint8_t> datagram,
                                          Timestamp ts);
  // Produces the next packet, carrying data of stream `stream_id` (-1 for none).
  WriteResult write_packet(std::span<std::uint8_t> out, std::int64_t stream_id,
                           std::span<const std::uint8_t> data, bool fin, Timestamp ts);
  void packets_sent(Timestamp ts);
  Timestamp expiry() const;
  std::optional<LibraryError> handle_expiry(Timestamp ts);

  // A CONNECTION_CLOSE packet; empty when the connection may no longer send (the peer closed,
  // it timed out, or it is already closing).
  std::size_t write_application_close(std::span<std::uint8_t> out, CloseReason reason, Timestamp ts);
  std::size_t write_error_close(std::span<std::uint8_t> out, LibraryError error, Timestamp ts);

  std::optional<std::int64_t> open_bidi_stream();
  std::optional<std::int64_t> open_uni_stream();
  // How many more uni streams the peer lets us open now.
  std::uint64_t uni_streams_left() const;
  void consumed(std::int64_t stream_id, std::size_t bytes);  // stream and connection credit
  void discarded(std::size_t bytes);                         // connection credit only
  void allow_peer_uni_streams(std::uint64_t count);
  void stop_reading(std::int64_t stream_id);  // STOP_SENDING with code 0
  void reset_stream(std::int64_t stream_id);  // RESET_STREAM with code 0

  CloseInfo peer_close() const;
  // A readable text for an error of read_packet, handle_expiry or write_packet.
  std::string describe(LibraryError error) const;

  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scanner::quic
