/*
 * Makes GnuTLS credentials and sessions fit for QUIC. new_tls_session does the setup both sides
 * share and ends with ngtcp2's own configuration; TlsSession::client adds the server name and the
 * certificate check, which relies on the roots loaded by TlsCredentials::trusting. A step that
 * fails returns an Error, and the Impl frees the half-prepared handle on the way out.
 */
#include "quic/tls.hpp"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "base/net.hpp"
#include "tls_impl.hpp"

namespace scanner::quic {

namespace {

// QUIC carries TLS 1.3 only, and its records never include the compatibility CCS.
constexpr const char* PRIORITY = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";

}  // namespace

// rv must be a GnuTLS code, since the text is looked up by it.
Error tls_error(const std::string& what, int rv) {
  return Error(what + ": " + gnutls_strerror(rv));
}

TlsCredentials::TlsCredentials(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsCredentials::TlsCredentials(TlsCredentials&&) noexcept = default;
TlsCredentials& TlsCredentials::operator=(TlsCredentials&&) noexcept = default;
TlsCredentials::~TlsCredentials() = default;

TlsSession::TlsSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsSession::TlsSession(TlsSession&&) noexcept = default;
TlsSession& TlsSession::operator=(TlsSession&&) noexcept = default;
TlsSession::~TlsSession() = default;

Result<TlsCredentials> new_tls_credentials() {
  auto impl = std::make_unique<TlsCredentials::Impl>();
  if (int rv = gnutls_certificate_allocate_credentials(&impl->cred); rv < 0) {
    return tls_error("TLS credentials", rv);
  }
  return TlsCredentials(std::move(impl));
}

Result<TlsSession> new_tls_session(unsigned flags, const TlsCredentials& cred) {
  auto impl = std::make_unique<TlsSession::Impl>();
  // QUIC does not use the TLS EndOfEarlyData message, so it is switched off along with enabling
  // early data.
  if (int rv = gnutls_init(&impl->session, flags | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA);
      rv < 0) {
    return tls_error("TLS session", rv);
  }
  gnutls_session_t s = impl->session;
  if (int rv = gnutls_priority_set_direct(s, PRIORITY, nullptr); rv < 0)
    return tls_error("TLS priorities", rv);
  // GnuTLS keeps a pointer to the credentials, not a copy, so cred has to outlive the session.
  if (int rv = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred.impl().cred); rv < 0) {
    return tls_error("TLS credentials", rv);
  }
  // The cast is needed because gnutls_datum_t has no const form; the bytes are only read.
  gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(QUIC_ALPN.data())),
                      static_cast<unsigned>(QUIC_ALPN.size())};
  // With GNUTLS_ALPN_MANDATORY the handshake fails when the peer's offer holds no match.
  if (int rv = gnutls_alpn_set_protocols(s, &alpn, 1, GNUTLS_ALPN_MANDATORY); rv < 0) {
    return tls_error("TLS ALPN", rv);
  }
  const int rv = (flags & GNUTLS_SERVER) != 0 ? ngtcp2_crypto_gnutls_configure_server_session(s)
                                              : ngtcp2_crypto_gnutls_configure_client_session(s);
  // ngtcp2's result is not a GnuTLS code, so tls_error would look up the wrong text.
  if (rv != 0) return Error("cannot prepare the TLS session for QUIC");
  return TlsSession(std::move(impl));
}

Result<TlsCredentials> TlsCredentials::trusting(std::string_view pem) {
  auto c = new_tls_credentials();
  if (!c) return c;
  gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                      static_cast<unsigned>(pem.size())};
  int n = gnutls_certificate_set_x509_trust_mem(c->impl().cred, &data, GNUTLS_X509_FMT_PEM);
  if (n < 0) return tls_error("TLS trusted roots", n);
  // The call returns how many certificates it loaded. With none, every later check of a server
  // would fail, so this is reported here, where the cause is still plain.
  if (n == 0) return Error("TLS trusted roots: none could be loaded");
  return c;
}

Result<TlsSession> TlsSession::client(const TlsCredentials& cred, const std::string& server_name) {
  auto session = new_tls_session(GNUTLS_CLIENT, cred);
  if (!session) return session;
  TlsSession::Impl& impl = session->impl();
  // Stored before its address is taken. The Impl is on the heap, so c_str() stays valid while the
  // TlsSession itself is moved out to the caller; a short string inside a moved object would
  // change address.
  impl.server_name = server_name;
  const std::string& name = impl.server_name;
  // Server name indication carries host names only, never an address.
  if (!base::is_ip_literal(name)) {
    if (int rv = gnutls_server_name_set(impl.session, GNUTLS_NAME_DNS, name.data(), name.size()); rv < 0) {
      return tls_error("TLS server name", rv);
    }
  }
  // Checks the chain and the name during the handshake; an address is matched against the
  // certificate's IP entries.
  gnutls_session_set_verify_cert(impl.session, name.c_str(), 0);
  return session;
}

bool TlsSession::agreed_alpn() const {
  gnutls_datum_t selected{};
  // The call fails when no protocol was negotiated, which includes the time before the handshake,
  // and that counts as not agreed.
  if (gnutls_alpn_get_selected_protocol(impl_->session, &selected) != 0) return false;
  return std::string_view(reinterpret_cast<const char*>(selected.data), selected.size) == QUIC_ALPN;
}

}  // namespace scanner::quic
