#include "quic/client.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>
#include <functional>

namespace scanner::quic {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
constexpr int DATAGRAMS_PER_TURN = 64;
constexpr int PACKETS_PER_FLUSH = 128;

// How many server uni streams come before this one.
std::uint64_t uni_ordinal(std::int64_t id) {
  return static_cast<std::uint64_t>(id) >> 2;
}
}  // namespace

ClientConnection::ClientConnection(const asio::any_io_executor& strand,
                                   std::shared_ptr<const TlsCredentials> credentials)
    : socket_(strand),
      wakeup_(strand),
      pump_(
          strand,
          [this](std::span<const std::uint8_t> datagram) {
            boost::system::error_code ec;
            socket_.send(asio::buffer(datagram.data(), datagram.size()), 0, ec);
            // A refused datagram (an ICMP error) is a lost packet; QUIC recovers it.
            return ec != asio::error::would_block && ec != asio::error::try_again;
          },
          [this](std::function<void()> then) {
            socket_.async_wait(udp::socket::wait_write,
                               [then = std::move(then)](const boost::system::error_code& ec) {
                                 if (!ec) then();
                               });
          }),
      credentials_(std::move(credentials)) {}

ClientConnection::~ClientConnection() = default;

Result<std::shared_ptr<ClientConnection>> ClientConnection::create(
    const asio::any_io_executor& strand, const Target& target, const TransportSettings& settings,
    std::shared_ptr<const TlsCredentials> credentials) {
  std::shared_ptr<ClientConnection> c(new ClientConnection(strand, std::move(credentials)));
  boost::system::error_code ec;
  // The unspecified address of the server's own family, so that IPv6 servers work too.
  const udp protocol = target.address.protocol();
  c->socket_.open(protocol, ec);
  if (!ec) c->socket_.bind(udp::endpoint(protocol, 0), ec);
  // A connected socket: the kernel drops datagrams from anyone but the server.
  if (!ec) c->socket_.connect(target.address, ec);
  if (!ec) c->socket_.non_blocking(true, ec);
  udp::endpoint local;
  if (!ec) local = c->socket_.local_endpoint(ec);
  if (ec) return Error(ec.message());
  c->path_.emplace(local, target.address);

  auto tls = TlsSession::client(*c->credentials_, target.server_name);
  if (!tls) return tls.error();
  c->tls_.emplace(std::move(*tls));
  auto conn = Connection::client(*c->path_, settings, *c, *c->tls_);
  if (!conn) return conn.error();
  c->conn_ = std::move(*conn);
  c->uni_slots_ = settings.max_streams_uni;
  c->initial_uni_slots_ = settings.max_streams_uni;
  c->unread_resets_at_once_ = settings.unread_resets_at_once;

  std::weak_ptr<ClientConnection> weak = c;
  c->pump_.set_handlers(
      [weak] {
        if (auto self = weak.lock()) self->on_timer();
      },
      [weak] {
        if (auto self = weak.lock()) self->flush();
      });
  c->flush();  // the first Initial packet
  c->start_receive();
  return c;
}

// ---------------------------------------------------------------- library events

bool ClientConnection::on_handshake_completed() {
  if (!tls_->agreed_alpn()) return false;
  handshake_done_ = true;
  return true;
}

void ClientConnection::on_stream_open(std::int64_t id) {
  if (is_server_uni(id) && id >= next_uni_) streams_.try_emplace(id);
}

void ClientConnection::on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool fin) {
  auto it = streams_.find(id);
  if (it == streams_.end()) {
    if ((is_server_uni(id) && id >= next_uni_) || (bidi_id_ && id == *bidi_id_)) {
      it = streams_.try_emplace(id).first;
    } else {
      // A stream we are finished with, or one we never read: its bytes are dropped here,
      // so they must not eat the connection's flow-control window.
      conn_->discarded(data.size());
      return;
    }
  }
  RecvStream& s = it->second;
  s.data.append(reinterpret_cast<const char*>(data.data()), data.size());
  // A slow stream is not a stuck one: its patience counts from the last byte that came.
  if (draining_ && id == reading_uni_ && (!data.empty() || fin))
    progress_at_ = std::chrono::steady_clock::now();
  if (fin) {
    s.fin = true;
    if (is_server_uni(id) && id < next_uni_) credit_stream_slot(s);
  }
}

void ClientConnection::on_stream_reset(std::int64_t id) {
  if (!is_server_uni(id) && !(bidi_id_ && id == *bidi_id_)) return;
  auto it = streams_.find(id);
  if (it == streams_.end()) {
    // A stream we are finished with; or, ahead of the cursor, one the library ended without
    // opening it, whose slot it hands back by itself as ngtcp2.h documents. ngtcp2 1.x opens
    // even a stream that was only reset, but the cursor must never wait on a stream that will
    // not come.
    if (is_server_uni(id) && id >= next_uni_) {
      skipped_.insert(id);
      ++uni_slots_;
    }
    return;
  }
  RecvStream& s = it->second;
  if (is_server_uni(id) && id >= next_uni_ && s.data.empty() && !s.fin) {
    // Reset before any of its bytes came: there is nothing in it to read. It gets no entry of
    // its own, only a place in the runs the cursor skips: one entry per such stream is what let
    // a reset flood grow memory without bound.
    streams_.erase(it);
    skip_unread_reset(id);
    return;
  }
  s.reset = true;
  if (is_server_uni(id) && id < next_uni_) credit_stream_slot(s);
}

// ngtcp2 1.x opens a stream for a reset that came before any of its bytes and leaves its slot
// to us, so it is handed back here, at once and even while draining: a flood behind a stuck
// stream goes on (the drain cap bounds what it can add to a drain). But ngtcp2 1.x before 1.23
// never finishes such a stream on our side, so it keeps each one until the connection ends;
// past `unread_resets_at_once` of them on one connection their slots wait for the cursor
// instead, so that a flood behind a stuck stream cannot grow the library without bound.
void ClientConnection::skip_unread_reset(std::int64_t id) {
  if (unread_resets_ < unread_resets_at_once_) {
    ++unread_resets_;
    skipped_.insert(id);
    conn_->allow_peer_uni_streams(1);
    ++uni_slots_;
  } else {
    owed_.insert(id);
  }
}

// ngtcp2 never raises the server's stream limit by itself, so without this the server could
// open only the first 100 streams. A slot is handed back once per stream, when its data is
// complete or it was reset, and only for streams already accepted, so that at most 100
// unaccepted streams are ever held here. A draining connection hands back none.
void ClientConnection::credit_stream_slot(RecvStream& s) {
  if (s.credited) return;
  s.credited = true;
  if (draining_) return;
  conn_->allow_peer_uni_streams(1);
  ++uni_slots_;
}

void ClientConnection::skip_unopened_streams() {
  for (;;) {
    if (const std::uint64_t n = skipped_.take_run_at(next_uni_); n > 0) {
      next_uni_ += static_cast<std::int64_t>(4 * n);
      streams_accepted_ += n;
      continue;
    }
    if (const std::uint64_t n = owed_.take_run_at(next_uni_); n > 0) {
      next_uni_ += static_cast<std::int64_t>(4 * n);
      streams_accepted_ += n;
      // Taken in now, as an ordinary stream is: its slot comes back now, unless draining.
      if (!draining_) {
        conn_->allow_peer_uni_streams(n);
        uni_slots_ += n;
      }
      continue;
    }
    return;
  }
}

std::chrono::steady_clock::time_point ClientConnection::drain_deadline() const {
  return std::min(progress_at_ + patience_, drain_end_);
}

bool ClientConnection::given_up() const {
  return draining_ && std::chrono::steady_clock::now() >= drain_deadline();
}

ClientConnection::RecvStream* ClientConnection::stream(std::int64_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- the pump

void ClientConnection::start_receive() {
  if (stopped_ || !is_open()) return;
  socket_.async_wait(udp::socket::wait_read,
                     [self = shared_from_this()](const boost::system::error_code& ec) {
                       if (!ec) self->on_readable();
                     });
}

void ClientConnection::on_readable() {
  if (stopped_ || !is_open()) return;
  std::array<std::uint8_t, 65536> buf;
  for (int i = 0; i < DATAGRAMS_PER_TURN; ++i) {
    boost::system::error_code ec;
    std::size_t n = socket_.receive(asio::buffer(buf), 0, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    // ICMP errors (port unreachable) surface here; QUIC rides them out until the idle timeout.
    if (ec) continue;
    if (auto error = conn_->read_packet(*path_, {buf.data(), n}, now())) {
      fail(*error);
      return;
    }
  }
  flush();
  wake();
  start_receive();
}

void ClientConnection::on_timer() {
  if (stopped_ || !is_open()) return;
  if (auto error = conn_->handle_expiry(now())) {
    fail(*error);
    return;
  }
  flush();
}

void ClientConnection::flush() {
  if (stopped_ || !is_open()) return;
  Outgoing outgoing(sending_);
  if (auto error = pump_.flush(*conn_, outgoing, now(), PACKETS_PER_FLUSH)) fail(*error);
}

StreamSource::Piece ClientConnection::Outgoing::next() {
  current_ = nullptr;
  if (blocked_) return {};
  for (auto& s : queue_) {
    if (s.sent < s.bytes.size()) {
      current_ = &s;
      return {s.id,
              {reinterpret_cast<const std::uint8_t*>(s.bytes.data()) + s.sent, s.bytes.size() - s.sent},
              false};
    }
  }
  return {};
}

void ClientConnection::Outgoing::wrote(std::size_t bytes) {
  if (current_ != nullptr) current_->sent += bytes;
}

void ClientConnection::fail(LibraryError error) {
  if (failed_) return;
  failed_ = true;
  error_ = conn_->describe(error);
  // After the peer's close or a timeout the end is silent; after our own error the peer is told.
  if (error.tell_peer() && !closed_) {
    std::array<std::uint8_t, MAX_DATAGRAM> buf;
    if (auto n = conn_->write_error_close(buf, error, now()); n > 0) pump_.send_now({buf.data(), n});
  }
  pump_.stop();
  wake();
}

void ClientConnection::close(CloseReason reason) {
  if (stopped_ || !is_open()) return;
  std::array<std::uint8_t, MAX_DATAGRAM> buf;
  if (auto n = conn_->write_application_close(buf, reason, now()); n > 0) pump_.send_now({buf.data(), n});
  closed_ = true;
  error_ = "closed";
  pump_.stop();
  wake();
}

void ClientConnection::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  pump_.stop();
  boost::system::error_code ec;
  socket_.close(ec);
  wakeup_.cancel();
}

// ---------------------------------------------------------------- the waiting side

void ClientConnection::wake() {
  wakeup_.cancel();
}

asio::awaitable<void> ClientConnection::wait_for_change() {
  // Credit for what was just read goes out before we sleep, or the server may wait for it.
  flush();
  if (stopped_ || !is_open()) co_return;
  // A draining connection wakes at the deadline too, to give up on what did not arrive.
  wakeup_.expires_at(draining_ ? drain_deadline() : asio::steady_timer::time_point::max());
  boost::system::error_code ec;
  co_await wakeup_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<Status> ClientConnection::handshake() {
  for (;;) {
    if (handshake_done_ && is_open()) co_return ok_status();
    if (stopped_) co_return Error("connection shut down");
    if (!is_open()) co_return Error(error_);
    co_await wait_for_change();
  }
}

Result<std::int64_t> ClientConnection::open_bidi_stream() {
  if (!is_open()) return Error(error_);
  auto id = conn_->open_bidi_stream();
  if (!id) return Error("the server allows no stream to be opened");
  bidi_id_ = *id;
  streams_.try_emplace(*id);
  return *id;
}

void ClientConnection::send(std::int64_t stream_id, std::string bytes) {
  sending_.push_back(SendStream{stream_id, std::move(bytes), 0});
  flush();
}

asio::awaitable<Result<std::string>> ClientConnection::read_exact(std::int64_t stream_id, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  for (;;) {
    if (RecvStream* s = stream(stream_id)) {
      const std::size_t take = std::min(n - got, s->data.size() - s->offset);
      if (take > 0) {
        std::memcpy(out.data() + got, s->data.data() + s->offset, take);
        s->offset += take;
        got += take;
        conn_->consumed(stream_id, take);
        if (s->offset == s->data.size()) {
          s->data.clear();
          s->offset = 0;
        }
      }
      if (got == n) co_return out;
      if (s->reset) co_return Error("stream reset");
      if (s->fin) co_return Error("stream ended early");
    }
    if (given_up()) co_return Error("stream given up");
    if (stopped_) co_return Error("connection shut down");
    if (!is_open()) co_return Error(error_);
    co_await wait_for_change();
  }
}

asio::awaitable<Result<std::optional<std::int64_t>>> ClientConnection::accept_uni_stream() {
  using Accepted = std::optional<std::int64_t>;
  for (;;) {
    skip_unopened_streams();
    if (draining_ && uni_ordinal(next_uni_) >= std::min(uni_slots_, drain_cap_)) co_return Accepted{};
    if (auto it = streams_.find(next_uni_); it != streams_.end()) {
      const std::int64_t id = next_uni_;
      next_uni_ += 4;
      ++streams_accepted_;
      reading_uni_ = id;
      if (it->second.fin || it->second.reset) credit_stream_slot(it->second);
      if (draining_) progress_at_ = std::chrono::steady_clock::now();
      co_return Accepted{id};
    }
    if (stopped_) co_return Error("connection shut down");
    if (!is_open()) co_return Error(error_);
    if (given_up()) co_return Accepted{};
    co_await wait_for_change();
  }
}

void ClientConnection::begin_drain(std::chrono::milliseconds patience, std::chrono::milliseconds limit) {
  if (draining_) return;
  draining_ = true;
  patience_ = patience;
  progress_at_ = std::chrono::steady_clock::now();
  drain_end_ = progress_at_ + limit;
  // Past the slots granted so far only streams that were reset before they opened can free
  // more; a server that keeps doing that cannot hold the drain open longer than this.
  drain_cap_ = uni_slots_ + initial_uni_slots_;
}

void ClientConnection::abandon_stream(std::int64_t stream_id) {
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) return;
  RecvStream& s = it->second;
  if (const std::size_t unread = s.data.size() - s.offset; unread > 0) conn_->discarded(unread);
  if (is_open() && !stopped_ && !s.fin && !s.reset) conn_->stop_reading(stream_id);
  if (is_server_uni(stream_id)) credit_stream_slot(s);
  streams_.erase(it);
}

}  // namespace scanner::quic
