// The QUIC layer's own words: readable texts for closes and errors, and the clock.

#include "quic/types.hpp"

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <chrono>

#include "connection_impl.hpp"

namespace scanner::quic {

// GnuTLS has no name for an unassigned number, so 200 gives "alert 200".
std::string tls_alert_name(std::uint8_t alert) {
  const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
  return name != nullptr ? name : "alert " + std::to_string(alert);
}

// A steady clock never goes back, as ngtcp2 requires of its timestamps. Its start is arbitrary, so
// a value means something only next to another from this function, not as a time of day.
Timestamp now() {
  return static_cast<Timestamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

// Draining means that the peer's close has arrived, hence PeerClosed.
LibraryError::Kind LibraryError::kind() const {
  switch (code_) {
    case NGTCP2_ERR_DRAINING:
      return Kind::PeerClosed;
    case NGTCP2_ERR_IDLE_CLOSE:
      return Kind::IdleTimeout;
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
      return Kind::HandshakeTimeout;
    default:
      return Kind::Other;
  }
}

std::string_view close_reason_text(CloseReason reason) {
  // There is no default, so a compiler that warns about switches can point out a newly added
  // reason.
  switch (reason) {
    case CloseReason::Done:
      return "done";
    case CloseReason::AuthFailed:
      return "auth-failed";
    case CloseReason::Plain:
      break;
  }
  return "";
}

std::string describe_peer_close(const CloseInfo& info) {
  switch (info.kind) {
    case CloseInfo::Kind::Idle:
      return "timed out";
    case CloseInfo::Kind::VersionNegotiation:
      return "version negotiation failed";
    case CloseInfo::Kind::Application: {
      // Application codes are a number space of their own: 0x128 is printed here as 296 and not
      // read as a TLS alert.
      std::string text = "closed by peer: " + std::to_string(info.code);
      if (!info.reason.empty()) text += " " + info.reason;
      return text;
    }
    case CloseInfo::Kind::Transport:
      break;
  }
  std::string text = "closed by peer: ";
  // QUIC carries a TLS alert in the low byte of this range of 256 codes. 0x128 gives 0x28, alert
  // 40, a handshake failure; the range test is what makes the cast to one byte lossless.
  if (info.code >= NGTCP2_CRYPTO_ERROR && info.code <= NGTCP2_CRYPTO_ERROR + 0xff) {
    text += "TLS alert " + tls_alert_name(static_cast<std::uint8_t>(info.code - NGTCP2_CRYPTO_ERROR));
  } else {
    text += "transport error " + std::to_string(info.code);
  }
  if (!info.reason.empty()) text += " " + info.reason;
  return text;
}

}  // namespace scanner::quic
