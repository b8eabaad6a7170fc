#pragma once
// GnuTLS for QUIC: credentials and sessions as owned values.

#include <gnutls/gnutls.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace scanner::feed::quic {

class TlsCredentials {
 public:
  // Trusts exactly the roots in `pem` (never the system store).
  static Result<TlsCredentials> trusting(std::string_view pem);
  // A server's certificate chain and key, from PEM files.
  static Result<TlsCredentials> from_files(const std::string& cert_file, const std::string& key_file);

  TlsCredentials(TlsCredentials&& o) noexcept : cred_(std::exchange(o.cred_, nullptr)) {}
  TlsCredentials& operator=(TlsCredentials&& o) noexcept {
    std::swap(cred_, o.cred_);
    return *this;
  }
  TlsCredentials(const TlsCredentials&) = delete;
  TlsCredentials& operator=(const TlsCredentials&) = delete;
  ~TlsCredentials();
  gnutls_certificate_credentials_t get() const { return cred_; }

 private:
  TlsCredentials() = default;
  gnutls_certificate_credentials_t cred_ = nullptr;
};

class TlsSession {
 public:
  // TLS 1.3 only, ALPN QUIC_ALPN only, the chain checked against `cred` and valid for
  // `server_name` (a host name, or an IP address checked against the certificate's IPs).
  static Result<TlsSession> client(const TlsCredentials& cred, const std::string& server_name);
  static Result<TlsSession> server(const TlsCredentials& cred);

  TlsSession(TlsSession&& o) noexcept : session_(std::exchange(o.session_, nullptr)) {}
  TlsSession& operator=(TlsSession&& o) noexcept {
    std::swap(session_, o.session_);
    return *this;
  }
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;
  ~TlsSession();
  gnutls_session_t get() const { return session_; }

  // Whether the handshake settled on our application protocol.
  bool agreed_alpn() const;

 private:
  TlsSession() = default;
  gnutls_session_t session_ = nullptr;
};

}  // namespace scanner::feed::quic
