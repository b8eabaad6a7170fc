#pragma once
// Inside the QUIC layer only: the GnuTLS handles behind TlsCredentials and TlsSession.

#include <gnutls/gnutls.h>

#include <string>

#include "base/error.hpp"
#include "quic/tls.hpp"

namespace scanner::quic {

struct TlsCredentials::Impl {
  gnutls_certificate_credentials_t cred = nullptr;
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (cred != nullptr) gnutls_certificate_free_credentials(cred);
  }
};

struct TlsSession::Impl {
  gnutls_session_t session = nullptr;
  // GnuTLS keeps a pointer to the name the certificate is checked against until the session
  // ends, so the session owns it.
  std::string server_name;
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (session != nullptr) gnutls_deinit(session);
  }
};

Error tls_error(const std::string& what, int rv);
// A session of either side with our priorities, the credentials and the one ALPN.
Result<TlsSession> new_tls_session(unsigned flags, const TlsCredentials& cred);
Result<TlsCredentials> new_tls_credentials();

}  // namespace scanner::quic
