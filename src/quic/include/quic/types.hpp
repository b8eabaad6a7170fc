#pragma once
// The words the QUIC layer speaks in, free of any library type: time, stream ids, transport
// settings, why a connection ended, and why we close one.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace scanner::quic {

// Nanoseconds on the steady clock. Everything that decides by time takes one of these, so
// that the decision can be tested without sleeping.
using Timestamp = std::uint64_t;
Timestamp now();

// Stream ids: the two low bits say who opened it and in which direction.
inline bool is_server_uni(std::int64_t id) {
  return (id & 0x3) == 0x3;
}
inline constexpr std::int64_t FIRST_SERVER_UNI = 3;

struct TransportSettings {
  std::chrono::milliseconds idle_timeout{30'000};
  std::uint64_t max_streams_uni = 100;  // the peer may open this many at once
  std::uint64_t max_streams_bidi = 100;
  std::uint64_t stream_window_uni = 128 * 1024;
  std::uint64_t stream_window_bidi = 64 * 1024;
  // Above the sum of all uni stream windows, so streams buffered ahead can never starve
  // the one being read.
  std::uint64_t connection_window = 16 * 1024 * 1024;
  // How many server streams reset before any of their bytes came have their slots handed back
  // at once on one connection; past that, as they are taken in. ngtcp2 1.x before 1.23 keeps
  // each such stream (about 250 bytes) until the connection ends, so this bounds what a reset
  // flood behind a stuck stream costs.
  std::uint64_t unread_resets_at_once = 100'000;
};

// Why the peer ended a connection, readable.
struct CloseInfo {
  enum class Kind { Application, Transport, Idle, VersionNegotiation };
  Kind kind = Kind::Transport;
  std::uint64_t code = 0;
  std::string reason;
};
std::string describe_peer_close(const CloseInfo& info);

// Why the library ended a connection or refused what it was given.
class LibraryError {
 public:
  enum class Kind {
    PeerClosed,  // the peer sent CONNECTION_CLOSE: the connection drains silently
    IdleTimeout,
    HandshakeTimeout,
    Other,  // anything else: the peer is told with a CONNECTION_CLOSE of our own
  };
  Kind kind() const;
  // Whether we send a CONNECTION_CLOSE for it: not after the peer's close or a timeout.
  bool tell_peer() const { return kind() == Kind::Other; }
  // The library's own code; only the adapter reads it.
  int code() const { return code_; }
  static LibraryError from_code(int code) { return LibraryError(code); }

 private:
  explicit LibraryError(int code) : code_(code) {}
  int code_;
};

// Why we close a connection, as the application close reason the peer reads. The code is
// always 0.
enum class CloseReason { Plain, Done, AuthFailed };
std::string_view close_reason_text(CloseReason reason);

}  // namespace scanner::quic
