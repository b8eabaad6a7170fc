#pragma once
// Inside the QUIC layer only: the ngtcp2 state behind Connection and Path, and the pieces the
// client and the server side share when they create a connection.

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "quic/connection.hpp"

namespace scanner::quic {

struct Path::Impl {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  ngtcp2_path path{};
};

struct Connection::Impl {
  Impl(Events& events, gnutls_session_t tls) : events(events), tls(tls) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (conn != nullptr) ngtcp2_conn_del(conn);
  }

  Events& events;
  gnutls_session_t tls;
  ngtcp2_conn* conn = nullptr;
  ngtcp2_crypto_conn_ref conn_ref{};
  bool alpn_refused = false;

  // Takes ownership of `c` and ties it to the TLS session.
  void attach(ngtcp2_conn* c);
};

ngtcp2_callbacks make_callbacks(bool is_server);
ngtcp2_settings make_settings();
ngtcp2_transport_params make_params(const TransportSettings& t);
ngtcp2_cid random_cid(std::size_t len);
// GnuTLS's name for a TLS alert, or its number.
std::string tls_alert_name(std::uint8_t alert);

}  // namespace scanner::quic
