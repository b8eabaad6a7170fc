#pragma once
// The server side of the QUIC layer, for scanner-sim only: accepting a client's first packet,
// a server connection, and a server's certificate. The client program does not link it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "quic/connection.hpp"
#include "quic/tls.hpp"

namespace scanner::quic {

// The header of a client's first packet, as a server needs it to accept the connection.
class InitialPacket {
 public:
  ~InitialPacket();
  InitialPacket(InitialPacket&&) noexcept;
  InitialPacket& operator=(InitialPacket&&) noexcept;

  struct Impl;
  const Impl& impl() const { return *impl_; }
  explicit InitialPacket(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};
std::optional<InitialPacket> accept_initial(std::span<const std::uint8_t> datagram);

// A server's certificate chain and key, from PEM files.
Result<TlsCredentials> server_credentials(const std::string& cert_file, const std::string& key_file);
Result<TlsSession> server_tls_session(const TlsCredentials& cred);
// The host name the client asked for (server name indication), if any.
std::optional<std::string> requested_server_name(const TlsSession& tls);

// `tls` must outlive the connection.
Result<std::unique_ptr<Connection>> server_connection(const Path& path, const InitialPacket& initial,
                                                      const TransportSettings& settings, Events& events,
                                                      const TlsSession& tls);

}  // namespace scanner::quic
