#pragma once
// The TLS client configuration of the WebSocket feed, in plain OpenSSL: trust only the
// built-in roots, verify the peer, TLS 1.2 or 1.3.

#include <memory>
#include <string>

#include "base/error.hpp"

struct ssl_ctx_st;
struct ssl_st;

namespace scanner::feed {

struct SslCtxFree {
  void operator()(ssl_ctx_st* ctx) const;
};
using SslCtxPtr = std::unique_ptr<ssl_ctx_st, SslCtxFree>;

// A new client context whose only trust anchors are builtin_roots_pem(); the system store is
// never loaded. No client certificate, no ALPN.
Result<SslCtxPtr> make_client_tls_context();

// Prepares one connection to `host`: server name indication (for a name; an IP literal is
// not sent, as TLS forbids it) and the check that the certificate is valid for the host.
Status prepare_tls_client(ssl_st* ssl, const std::string& host);

}  // namespace scanner::feed
