/*
 * Builds the TLS side of a QUIC connection in two steps: credentials first, then a client or
 * server session that uses them. Both kinds of session get their version and ALPN rules from
 * new_session and their QUIC hooks from Connection, which has to happen before the QUIC connection
 * is created. The raw GnuTLS handles sit in move-only owners, so an early error return frees them.
 * A session refers to its credentials without owning them, so the credentials must outlive it.
 */
#include "feed/quic_tls.hpp"

#include "base/net.hpp"
#include "feed/quic_ngtcp2.hpp"
#include "feed/quic_wire.hpp"

namespace scanner::feed::quic {

namespace {

// QUIC carries TLS 1.3 only, and its records never include the compatibility CCS.
constexpr const char* PRIORITY = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";

Error tls_error(const std::string& what, int rv) {
  return Error(what + ": " + gnutls_strerror(rv));
}

// Returns a bare handle that the caller must put into a TlsSession at once; on an error nothing is
// left to free.
Result<gnutls_session_t> new_session(unsigned flags, const TlsCredentials& cred) {
  gnutls_session_t s = nullptr;
  // QUIC has no EndOfEarlyData message, so GnuTLS is told to leave it out of the handshake.
  if (int rv = gnutls_init(&s, flags | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA); rv < 0) {
    return tls_error("TLS session", rv);
  }
  // The session exists from here on, so each later failure goes through this to release it.
  auto fail = [&](const std::string& what, int rv) {
    gnutls_deinit(s);
    return tls_error(what, rv);
  };
  if (int rv = gnutls_priority_set_direct(s, PRIORITY, nullptr); rv < 0) return fail("TLS priorities", rv);
  if (int rv = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred.get()); rv < 0) {
    return fail("TLS credentials", rv);
  }
  gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(QUIC_ALPN.data())),
                      static_cast<unsigned>(QUIC_ALPN.size())};
  // Mandatory makes the handshake fail when the peers share no protocol, instead of going on
  // without one.
  if (int rv = gnutls_alpn_set_protocols(s, &alpn, 1, GNUTLS_ALPN_MANDATORY); rv < 0)
    return fail("TLS ALPN", rv);
  return s;
}

}  // namespace

Result<TlsCredentials> TlsCredentials::trusting(std::string_view pem) {
  TlsCredentials c;
  if (int rv = gnutls_certificate_allocate_credentials(&c.cred_); rv < 0)
    return tls_error("TLS credentials", rv);
  gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                      static_cast<unsigned>(pem.size())};
  // The result is a count of certificates, so zero is not a GnuTLS error; unchecked, it would give
  // credentials that trust nobody and fail only later, at the handshake.
  int n = gnutls_certificate_set_x509_trust_mem(c.cred_, &data, GNUTLS_X509_FMT_PEM);
  if (n < 0) return tls_error("TLS trusted roots", n);
  if (n == 0) return Error("TLS trusted roots: none could be loaded");
  return c;
}

Result<TlsCredentials> TlsCredentials::from_files(const std::string& cert_file, const std::string& key_file) {
  TlsCredentials c;
  if (int rv = gnutls_certificate_allocate_credentials(&c.cred_); rv < 0)
    return tls_error("TLS credentials", rv);
  int rv =
      gnutls_certificate_set_x509_key_file(c.cred_, cert_file.c_str(), key_file.c_str(), GNUTLS_X509_FMT_PEM);
  if (rv < 0) return tls_error("TLS certificate " + cert_file, rv);
  return c;
}

TlsCredentials::~TlsCredentials() {
  if (cred_ != nullptr) gnutls_certificate_free_credentials(cred_);
}

// GnuTLS keeps the pointer to server_name for the certificate check, so the string must stay alive
// and unchanged until the handshake is over.
Result<TlsSession> TlsSession::client(const TlsCredentials& cred, const std::string& server_name) {
  auto s = new_session(GNUTLS_CLIENT, cred);
  if (!s) return s.error();
  TlsSession session;
  // Ownership moves here: the error returns below free the handle through the destructor.
  session.session_ = *s;
  if (auto st = Connection::configure_client_tls(session.session_); !st) return st.error();
  // Server name indication carries host names only, never an address.
  if (!base::is_ip_literal(server_name)) {
    if (int rv =
            gnutls_server_name_set(session.session_, GNUTLS_NAME_DNS, server_name.data(), server_name.size());
        rv < 0) {
      return tls_error("TLS server name", rv);
    }
  }
  // Checks the chain and the name during the handshake; an address is matched against the
  // certificate's IP entries.
  gnutls_session_set_verify_cert(session.session_, server_name.c_str(), 0);
  return session;
}

Result<TlsSession> TlsSession::server(const TlsCredentials& cred) {
  auto s = new_session(GNUTLS_SERVER, cred);
  if (!s) return s.error();
  TlsSession session;
  session.session_ = *s;
  if (auto st = Connection::configure_server_tls(session.session_); !st) return st.error();
  return session;
}

TlsSession::~TlsSession() {
  if (session_ != nullptr) gnutls_deinit(session_);
}

bool TlsSession::agreed_alpn() const {
  gnutls_datum_t selected{};
  // A nonzero result means no protocol was negotiated, which counts as not agreed.
  if (gnutls_alpn_get_selected_protocol(session_, &selected) != 0) return false;
  return std::string_view(reinterpret_cast<const char*>(selected.data), selected.size) == QUIC_ALPN;
}

}  // namespace scanner::feed::quic
