/*
 * Sets up OpenSSL for a client in two stages: a context that demands a verified peer and holds the
 * built-in roots, then per connection the host to verify. The second stage must run before the
 * handshake, because the context alone checks the chain but not whom the certificate was issued
 * to.
 */
#include "feed/tls_context.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "base/net.hpp"
#include "feed/builtin_roots.hpp"

namespace scanner::feed {
namespace {

std::string openssl_error(const std::string& what) {
  // Takes the oldest queued error, then empties the thread's queue so that leftovers are not
  // blamed on a later call.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

}  // namespace

void SslCtxFree::operator()(ssl_ctx_st* ctx) const {
  SSL_CTX_free(ctx);
}

Result<SslCtxPtr> make_client_tls_context() {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return Error(openssl_error("cannot create the TLS context"));
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
    return Error(openssl_error("cannot set the TLS versions"));
  }
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);

  const std::string_view pem = builtin_roots_pem();
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Error(openssl_error("cannot read the built-in roots"));
  // Borrowed from the context, which frees it.
  X509_STORE* store = SSL_CTX_get_cert_store(ctx.get());
  int loaded = 0;
  for (;;) {
    // Null ends the loop, both at the end of the text and at a block that cannot be parsed.
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    // The store takes its own reference, so cert still releases ours; a certificate it refuses is
    // skipped and not counted.
    if (X509_STORE_add_cert(store, cert.get()) == 1) ++loaded;
  }
  ERR_clear_error();  // the end of the PEM text reads as an error
  if (loaded == 0) return Error("no built-in root certificate could be loaded");
  return ctx;
}

Status prepare_tls_client(ssl_st* ssl, const std::string& host) {
  if (base::is_ip_literal(host)) {
    // An address is matched against the certificate's IP entries, not its DNS names, so it needs
    // this call instead of SSL_set1_host.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
      return Error(openssl_error("cannot verify against IP address " + host));
    }
    return ok_status();
  }
  if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
    return Error(openssl_error("cannot set the server name " + host));
  }
  if (SSL_set1_host(ssl, host.c_str()) != 1) {
    return Error(openssl_error("cannot verify against host name " + host));
  }
  return ok_status();
}

}  // namespace scanner::feed
