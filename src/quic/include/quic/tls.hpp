#pragma once
// TLS for QUIC: credentials and sessions as owned values. What they wrap stays inside the
// QUIC layer.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace scanner::quic {

inline constexpr std::string_view QUIC_ALPN = "glintmoss-scanner";

class TlsCredentials {
 public:
  // Trusts exactly the roots in `pem` (never the system store).
  static Result<TlsCredentials> trusting(std::string_view pem);

  TlsCredentials(TlsCredentials&&) noexcept;
  TlsCredentials& operator=(TlsCredentials&&) noexcept;
  ~TlsCredentials();

  struct Impl;
  const Impl& impl() const { return *impl_; }
  explicit TlsCredentials(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class TlsSession {
 public:
  // TLS 1.3 only, ALPN QUIC_ALPN only, the chain checked against `cred` and valid for
  // `server_name` (a host name, or an IP address checked against the certificate's IPs).
  static Result<TlsSession> client(const TlsCredentials& cred, const std::string& server_name);

  TlsSession(TlsSession&&) noexcept;
  TlsSession& operator=(TlsSession&&) noexcept;
  ~TlsSession();

  // Whether the handshake settled on our application protocol.
  bool agreed_alpn() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }
  Impl& impl() { return *impl_; }
  explicit TlsSession(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scanner::quic
