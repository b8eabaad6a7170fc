/*
 * Drives one ngtcp2 connection over a GnuTLS session and turns the library's callbacks and return
 * codes into Events calls and LibraryError values. client() prepares the callbacks, settings and
 * parameters, creates the connection and ties it to the TLS session. After that the caller
 * supplies received datagrams, the current time and the buffer for each packet to write; nothing
 * here touches a socket. Events handlers run inside the ngtcp2 call that caused them, reached
 * through the Impl pointer the library carries as user data.
 */
#include "quic/connection.hpp"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <cstring>

#include "connection_impl.hpp"
#include "tls_impl.hpp"

namespace scanner::quic {

namespace {

// The pointer is the one client() hands to ngtcp2_conn_client_new, so the Impl must keep its
// address while the connection lives.
Connection::Impl* self(void* user_data) {
  return static_cast<Connection::Impl*>(user_data);
}

void random_bytes(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, dest, len);
}

// A failed draw of either the ID or its reset token fails the callback, so the connection reports
// an error rather than using predictable bytes.
int new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void*) {
  if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, cidlen) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
  cid->datalen = cidlen;
  if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0) {
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  return 0;
}

// Copies the endpoint into storage and points addr at that copy, so storage must outlive addr and
// stay where it is.
void fill(sockaddr_storage& storage, ngtcp2_addr& addr, const boost::asio::ip::udp::endpoint& ep) {
  std::memcpy(&storage, ep.data(), ep.size());
  addr.addr = reinterpret_cast<ngtcp2_sockaddr*>(&storage);
  addr.addrlen = static_cast<ngtcp2_socklen>(ep.size());
}

std::optional<LibraryError> as_error(int rv) {
  if (rv == 0) return std::nullopt;
  return LibraryError::from_code(rv);
}

bool can_send_close(ngtcp2_conn* conn) {
  // After the peer's close (draining) or our own (closing) nothing more may be sent.
  return ngtcp2_conn_in_closing_period(conn) == 0 && ngtcp2_conn_in_draining_period(conn) == 0;
}

// Returns the packet's length. A library error and "nothing to write" both come back as 0, which
// callers treat as nothing to send.
std::size_t write_close(ngtcp2_conn* conn, std::span<std::uint8_t> out, const ngtcp2_ccerr& cc,
                        Timestamp ts) {
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  auto n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, out.data(), out.size(), &cc, ts);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

Path::Path(const boost::asio::ip::udp::endpoint& local, const boost::asio::ip::udp::endpoint& remote)
    : impl_(std::make_unique<Impl>()) {
  // The ngtcp2 path points into address storage of the same heap-allocated Impl, so the pointers
  // hold wherever the Path object itself sits.
  fill(impl_->local, impl_->path.local, local);
  fill(impl_->remote, impl_->path.remote, remote);
  impl_->path.user_data = nullptr;
}

Path::~Path() = default;

// len must not exceed the 20 bytes an ngtcp2_cid can hold; client() asks for 18 and 17.
ngtcp2_cid random_cid(std::size_t len) {
  ngtcp2_cid cid{};
  cid.datalen = len;
  gnutls_rnd(GNUTLS_RND_RANDOM, cid.data, len);
  return cid;
}

ngtcp2_settings make_settings() {
  ngtcp2_settings s;
  ngtcp2_settings_default(&s);
  // Later timestamps given to ngtcp2 must come from this same clock, since its timers are measured
  // against it.
  s.initial_ts = now();
  // The idle timeout alone decides how long a silent handshake may take.
  s.handshake_timeout = UINT64_MAX;
  return s;
}

ngtcp2_transport_params make_params(const TransportSettings& t) {
  ngtcp2_transport_params p;
  ngtcp2_transport_params_default(&p);
  p.initial_max_streams_uni = t.max_streams_uni;
  p.initial_max_streams_bidi = t.max_streams_bidi;
  p.initial_max_stream_data_uni = t.stream_window_uni;
  // "Local" means streams this side opens and "remote" those the peer opens; both get the same
  // window.
  p.initial_max_stream_data_bidi_local = t.stream_window_bidi;
  p.initial_max_stream_data_bidi_remote = t.stream_window_bidi;
  p.initial_max_data = t.connection_window;
  // ngtcp2 counts time in nanoseconds, so a count of 5 becomes 5 * 1'000'000 = 5'000'000.
  p.max_idle_timeout = static_cast<ngtcp2_duration>(t.idle_timeout.count()) * NGTCP2_MILLISECONDS;
  return p;
}

ngtcp2_callbacks make_callbacks(bool is_server) {
  ngtcp2_callbacks cb{};
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  // Mandatory even though only one version is offered.
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = random_bytes;
  cb.get_new_connection_id = new_connection_id;
  // A client derives its Initial keys before it sends anything and must be ready for a Retry; a
  // server can derive them only once the client's first packet is in.
  if (is_server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.handshake_completed = [](ngtcp2_conn*, void* ud) {
    if (self(ud)->events.on_handshake_completed()) return 0;
    // The library will report only a generic callback failure, so the flag keeps the real cause
    // for write_error_close() and describe().
    self(ud)->alpn_refused = true;
    return NGTCP2_ERR_CALLBACK_FAILURE;
  };
  cb.stream_open = [](ngtcp2_conn*, std::int64_t id, void* ud) {
    self(ud)->events.on_stream_open(id);
    return 0;
  };
  // ngtcp2 delivers a stream's bytes in order, so the offset is not passed on. The bytes stay
  // charged to the flow-control windows until consumed() or discarded() gives them back. The last
  // call may carry the end flag with no bytes.
  cb.recv_stream_data = [](ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t,
                           const std::uint8_t* data, std::size_t len, void* ud, void*) {
    self(ud)->events.on_stream_data(id, {data, len}, (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
    return 0;
  };
  cb.stream_reset = [](ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t, void* ud, void*) {
    self(ud)->events.on_stream_reset(id);
    return 0;
  };
  cb.stream_close = [](ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* ud, void*) {
    self(ud)->events.on_stream_close(id);
    return 0;
  };
  cb.stream_stop_sending = [](ngtcp2_conn*, std::int64_t id, std::uint64_t, void* ud, void*) {
    self(ud)->events.on_stream_stop_sending(id);
    return 0;
  };
  cb.extend_max_local_streams_uni = [](ngtcp2_conn*, std::uint64_t, void* ud) {
    self(ud)->events.on_local_uni_streams_available();
    return 0;
  };
  cb.acked_stream_data_offset = [](ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t len,
                                   void* ud, void*) {
    self(ud)->events.on_stream_data_acked(id, offset, len);
    return 0;
  };
  return cb;
}

// Must run before the first packet is read or written, because the handshake needs both links. The
// session stores the address of conn_ref, which is another reason the Impl must not move.
void Connection::Impl::attach(ngtcp2_conn* c) {
  conn = c;
  // ngtcp2's GnuTLS glue finds the connection through the session's user pointer.
  conn_ref.get_conn = [](ngtcp2_crypto_conn_ref* ref) { return static_cast<Impl*>(ref->user_data)->conn; };
  conn_ref.user_data = this;
  gnutls_session_set_ptr(tls, &conn_ref);
  ngtcp2_conn_set_tls_native_handle(conn, tls);
}

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::~Connection() = default;

Result<std::unique_ptr<Connection>> Connection::client(const Path& path, const TransportSettings& settings,
                                                       Events& events, const TlsSession& tls) {
  auto impl = std::make_unique<Impl>(events, tls.impl().session);
  const ngtcp2_callbacks cb = make_callbacks(false);
  const ngtcp2_settings s = make_settings();
  const ngtcp2_transport_params p = make_params(settings);
  // The client invents the first destination ID itself, at least 8 bytes long by the QUIC
  // standard; the server replaces it with one of its own.
  const ngtcp2_cid dcid = random_cid(18);
  const ngtcp2_cid scid = random_cid(17);
  ngtcp2_conn* conn = nullptr;
  int rv = ngtcp2_conn_client_new(&conn, &dcid, &scid, &path.impl().path, NGTCP2_PROTO_VER_V1, &cb, &s, &p,
                                  nullptr, impl.get());
  if (rv != 0) return Error(std::string("cannot create the QUIC connection: ") + ngtcp2_strerror(rv));
  impl->attach(conn);
  return std::make_unique<Connection>(std::move(impl));
}

std::optional<LibraryError> Connection::read_packet(const Path& path, std::span<const std::uint8_t> datagram,
                                                    Timestamp ts) {
  ngtcp2_pkt_info pi{};
  return as_error(
      ngtcp2_conn_read_pkt(impl_->conn, &path.impl().path, &pi, datagram.data(), datagram.size(), ts));
}

// One step in filling a datagram. A positive packet is a finished length to send, and 0 means
// nothing can be sent now. With write_more the packet is still open: 300 bytes offered for a
// 1200-byte buffer may give stream_bytes = 300 and write_more, and the caller must call again with
// the same buffer, with more data or with stream -1 to finish it.
WriteResult Connection::write_packet(std::span<std::uint8_t> out, std::int64_t stream_id,
                                     std::span<const std::uint8_t> data, bool fin, Timestamp ts) {
  // The cast only satisfies ngtcp2_vec; the bytes are not modified. The library keeps pointers to
  // them for retransmission, so they must stay in place until on_stream_data_acked() covers them.
  ngtcp2_vec vec{const_cast<std::uint8_t*>(data.data()), data.size()};
  // Always asked to coalesce: the pump calls again on write_more.
  std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
  if (fin) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
  // Stays -1 when no stream frame was written, which sets that case apart from 0, an empty frame
  // such as a lone FIN.
  ngtcp2_ssize stream_bytes = -1;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const std::size_t vcnt = stream_id >= 0 && !data.empty() ? 1 : 0;
  ngtcp2_ssize n =
      ngtcp2_conn_writev_stream(impl_->conn, &ps.path, &pi, out.data(), out.size(), &stream_bytes, flags,
                                stream_id, vcnt != 0 ? &vec : nullptr, vcnt, ts);
  WriteResult r;
  r.stream_bytes = stream_bytes;
  if (n >= 0) {
    r.packet = n;
    return r;
  }
  switch (n) {
    case NGTCP2_ERR_WRITE_MORE:
      r.write_more = true;
      break;
    // These concern this stream alone; the connection is still usable and the caller can offer
    // another stream.
    case NGTCP2_ERR_STREAM_DATA_BLOCKED:
    case NGTCP2_ERR_STREAM_SHUT_WR:
    case NGTCP2_ERR_STREAM_NOT_FOUND:
      r.stream_blocked = true;
      break;
    default:
      r.error = LibraryError::from_code(static_cast<int>(n));
  }
  return r;
}

// Feeds the pacer: call it after a burst of written packets, so that the earliest time for the
// next burst is counted from ts.
void Connection::packets_sent(Timestamp ts) {
  ngtcp2_conn_update_pkt_tx_time(impl_->conn, ts);
}

// UINT64_MAX means that no timer is pending.
Timestamp Connection::expiry() const {
  return ngtcp2_conn_get_expiry(impl_->conn);
}

// Success does not send anything by itself: the caller must write packets afterwards, since a loss
// or probe timer only marks what is due.
std::optional<LibraryError> Connection::handle_expiry(Timestamp ts) {
  return as_error(ngtcp2_conn_handle_expiry(impl_->conn, ts));
}

std::size_t Connection::write_application_close(std::span<std::uint8_t> out, CloseReason reason,
                                                Timestamp ts) {
  if (!can_send_close(impl_->conn)) return 0;
  const std::string_view text = close_reason_text(reason);
  ngtcp2_ccerr cc;
  // cc borrows the reason text rather than copying it, so the text must live until write_close()
  // returns.
  ngtcp2_ccerr_set_application_error(&cc, 0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return write_close(impl_->conn, out, cc, ts);
}

std::size_t Connection::write_error_close(std::span<std::uint8_t> out, LibraryError error, Timestamp ts) {
  if (!can_send_close(impl_->conn)) return 0;
  ngtcp2_ccerr cc;
  // A TLS failure goes out as the alert the handshake recorded. A refused ALPN has no recorded
  // alert, only the callback failure code, so its alert is set by hand.
  if (error.code() == NGTCP2_ERR_CRYPTO) {
    ngtcp2_ccerr_set_tls_alert(&cc, ngtcp2_conn_get_tls_alert(impl_->conn), nullptr, 0);
  } else if (impl_->alpn_refused) {
    ngtcp2_ccerr_set_tls_alert(&cc, GNUTLS_A_NO_APPLICATION_PROTOCOL, nullptr, 0);
  } else {
    // An error that asks for the connection to be dropped (NGTCP2_ERR_DROP_CONN) becomes a
    // close type of which no packet is written: the end is silent, as the library wants.
    ngtcp2_ccerr_set_liberr(&cc, error.code(), nullptr, 0);
  }
  return write_close(impl_->conn, out, cc, ts);
}

// Empty when the library refuses, as it does once the peer's stream limit is used up.
std::optional<std::int64_t> Connection::open_bidi_stream() {
  std::int64_t id = -1;
  if (ngtcp2_conn_open_bidi_stream(impl_->conn, &id, nullptr) != 0) return std::nullopt;
  return id;
}

std::optional<std::int64_t> Connection::open_uni_stream() {
  std::int64_t id = -1;
  if (ngtcp2_conn_open_uni_stream(impl_->conn, &id, nullptr) != 0) return std::nullopt;
  return id;
}

std::uint64_t Connection::uni_streams_left() const {
  return ngtcp2_conn_get_streams_uni_left(impl_->conn);
}

// Received bytes count against both the stream's window and the connection's, so reading 500 bytes
// raises both limits by 500. The peer learns of it from packets written later.
void Connection::consumed(std::int64_t stream_id, std::size_t bytes) {
  ngtcp2_conn_extend_max_stream_offset(impl_->conn, stream_id, bytes);
  ngtcp2_conn_extend_max_offset(impl_->conn, bytes);
}

// Raises only the connection's limit: the bytes were dropped, and their stream should not be
// invited to send more.
void Connection::discarded(std::size_t bytes) {
  ngtcp2_conn_extend_max_offset(impl_->conn, bytes);
}

// count is an increment, not a new total: with a limit of 100, a count of 1 allows a 101st stream.
void Connection::allow_peer_uni_streams(std::uint64_t count) {
  ngtcp2_conn_extend_max_streams_uni(impl_->conn, count);
}

// Asks the peer to stop with error code 0; the request leaves with packets written later.
void Connection::stop_reading(std::int64_t stream_id) {
  ngtcp2_conn_shutdown_stream_read(impl_->conn, 0, stream_id, 0);
}

void Connection::reset_stream(std::int64_t stream_id) {
  ngtcp2_conn_shutdown_stream_write(impl_->conn, 0, stream_id, 0);
}

CloseInfo Connection::peer_close() const {
  const ngtcp2_ccerr& cc = *ngtcp2_conn_get_ccerr(impl_->conn);
  CloseInfo info;
  info.code = cc.error_code;
  if (cc.reason != nullptr && cc.reasonlen > 0) {
    // The reason bytes belong to the connection, so they are copied out.
    info.reason.assign(reinterpret_cast<const char*>(cc.reason), cc.reasonlen);
  }
  switch (cc.type) {
    case NGTCP2_CCERR_TYPE_APPLICATION:
      info.kind = CloseInfo::Kind::Application;
      break;
    case NGTCP2_CCERR_TYPE_IDLE_CLOSE:
      info.kind = CloseInfo::Kind::Idle;
      break;
    case NGTCP2_CCERR_TYPE_VERSION_NEGOTIATION:
      info.kind = CloseInfo::Kind::VersionNegotiation;
      break;
    default:
      info.kind = CloseInfo::Kind::Transport;
  }
  return info;
}

std::string Connection::describe(LibraryError error) const {
  switch (error.code()) {
    case NGTCP2_ERR_DRAINING:
      return describe_peer_close(peer_close());
    case NGTCP2_ERR_IDLE_CLOSE:
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
      return "timed out";
    case NGTCP2_ERR_RECV_VERSION_NEGOTIATION:
      return "version negotiation failed";
    case NGTCP2_ERR_CALLBACK_FAILURE:
      if (impl_->alpn_refused) return "the server did not agree to the application protocol";
      break;
    case NGTCP2_ERR_CRYPTO: {
      std::string text = "TLS alert " + tls_alert_name(ngtcp2_conn_get_tls_alert(impl_->conn));
      // A nonzero status is a set of bits saying why the certificate was rejected. GnuTLS
      // allocates the printed text, so it is freed here once copied.
      const unsigned status = gnutls_session_get_verify_cert_status(impl_->tls);
      if (status != 0) {
        gnutls_datum_t out{};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
          text += ": ";
          text.append(reinterpret_cast<const char*>(out.data), out.size);
          gnutls_free(out.data);
        }
      }
      return text;
    }
    default:
      break;
  }
  return std::string("QUIC error: ") + ngtcp2_strerror(error.code());
}

}  // namespace scanner::quic
