/*
 * Sets up the accepting side of a QUIC connection on ngtcp2 and GnuTLS. accept_initial parses the
 * first datagram, and server_connection takes the client's connection ids and version from that
 * header. The connection is only lent the GnuTLS handle: the TlsSession still frees it, so it has
 * to outlive any use the connection makes of it.
 */
#include "quic/server.hpp"

#include "connection_impl.hpp"
#include "tls_impl.hpp"

namespace scanner::quic {

struct InitialPacket::Impl {
  ngtcp2_pkt_hd header{};
};

InitialPacket::InitialPacket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InitialPacket::~InitialPacket() = default;
InitialPacket::InitialPacket(InitialPacket&&) noexcept = default;
InitialPacket& InitialPacket::operator=(InitialPacket&&) noexcept = default;

std::optional<InitialPacket> accept_initial(std::span<const std::uint8_t> datagram) {
  auto impl = std::make_unique<InitialPacket::Impl>();
  // A nonzero result means the datagram cannot open a connection. The header holds its connection
  // ids by value, so they stay readable after the datagram's buffer is reused.
  if (ngtcp2_accept(&impl->header, datagram.data(), datagram.size()) != 0) return std::nullopt;
  return InitialPacket(std::move(impl));
}

Result<TlsCredentials> server_credentials(const std::string& cert_file, const std::string& key_file) {
  auto c = new_tls_credentials();
  if (!c) return c;
  int rv = gnutls_certificate_set_x509_key_file(c->impl().cred, cert_file.c_str(), key_file.c_str(),
                                                GNUTLS_X509_FMT_PEM);
  if (rv < 0) return tls_error("TLS certificate " + cert_file, rv);
  return c;
}

Result<TlsSession> server_tls_session(const TlsCredentials& cred) {
  return new_tls_session(GNUTLS_SERVER, cred);
}

std::optional<std::string> requested_server_name(const TlsSession& tls) {
  char name[256];
  // Goes in as the room in name and comes back as the length of the name. A name that does not fit
  // makes the call fail, which reads as no name.
  std::size_t size = sizeof name;
  unsigned type = 0;
  if (gnutls_server_name_get(tls.impl().session, name, &size, &type, 0) == 0 && type == GNUTLS_NAME_DNS) {
    return std::string(name, size);
  }
  return std::nullopt;
}

Result<std::unique_ptr<Connection>> server_connection(const Path& path, const InitialPacket& initial,
                                                      const TransportSettings& settings, Events& events,
                                                      const TlsSession& tls) {
  auto impl = std::make_unique<Connection::Impl>(events, tls.impl().session);
  const ngtcp2_callbacks cb = make_callbacks(true);
  const ngtcp2_settings s = make_settings();
  ngtcp2_transport_params p = make_params(settings);
  const ngtcp2_pkt_hd& header = initial.impl().header;
  // The client compares this parameter with the destination id it chose for its first packet and
  // gives up on a mismatch. In the call below the ids change roles: the client's source id becomes
  // the destination, and the random scid is this side's own.
  p.original_dcid = header.dcid;
  p.original_dcid_present = 1;
  const ngtcp2_cid scid = random_cid(18);
  ngtcp2_conn* conn = nullptr;
  // The last argument is the pointer that ngtcp2 hands to the callbacks. impl lives on the heap,
  // so the address stays right when the unique_ptr is moved into the Connection.
  int rv = ngtcp2_conn_server_new(&conn, &header.scid, &scid, &path.impl().path, header.version, &cb, &s, &p,
                                  nullptr, impl.get());
  if (rv != 0) return Error(std::string("cannot create the QUIC connection: ") + ngtcp2_strerror(rv));
  impl->attach(conn);
  return std::make_unique<Connection>(std::move(impl));
}

}  // namespace scanner::quic
