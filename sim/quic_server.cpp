#include "quic_server.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "encode.hpp"
#include "feed/quic_ngtcp2.hpp"
#include "feed/quic_tls.hpp"
#include "json_out.hpp"

namespace sim {
namespace {

namespace asio = boost::asio;
namespace q = scanner::feed::quic;
using udp = asio::ip::udp;
using Kind = Outgoing::Kind;

constexpr std::size_t MAX_DATAGRAM = 1500;
constexpr std::size_t MAX_AUTH_LINE = 64 * 1024;
// Items are played only while less than this is waiting to be sent, so a slow client
// slows the session down instead of growing the server's memory.
constexpr std::size_t MAX_UNSENT = 1 << 20;

void log_line(const std::string& line) {
  std::cout << line << std::endl;
}

// {"status":"ok"} grown with a padding member to exactly `size` bytes where that is possible.
std::string padded_ok(std::size_t size) {
  std::string reply = R"({"status":"ok"})";
  const std::string head = R"({"status":"ok","pad":")";
  const std::size_t fixed = head.size() + 2;  // closing quote and brace
  if (size <= reply.size()) return reply;
  if (size < fixed) return reply + std::string(size - reply.size(), ' ');
  return head + std::string(size - fixed, 'x') + "\"}";
}

class QuicServer;

class ServerConnection : public q::Events, public std::enable_shared_from_this<ServerConnection> {
 public:
  ServerConnection(QuicServer& server, const asio::any_io_executor& strand, udp::endpoint peer,
                   Session session)
      : server_(server),
        peer_(std::move(peer)),
        session_(std::move(session)),
        expiry_(strand),
        play_timer_(strand) {}

  bool init(const q::InitialPacket& initial, const udp::endpoint& local);
  void on_datagram(std::span<const std::uint8_t> datagram);
  void after_batch();
  bool done() const { return done_; }

 private:
  struct OutStream {
    std::string data;  // must stay put until acknowledged
    std::size_t sent = 0;
    bool fin = true;
    bool reset_when_acked = false;
  };

  bool on_handshake_completed() override;
  void on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool fin) override;
  void on_stream_close(std::int64_t id) override;
  void on_stream_stop_sending(std::int64_t id) override;
  void on_local_uni_streams_available() override { want_play_ = true; }
  void on_stream_data_acked(std::int64_t id, std::uint64_t offset, std::uint64_t len) override;

  void handle_auth(const std::string& line);
  void play();
  bool open_stream(std::string bytes, bool fin, bool reset_when_acked);
  void flush();
  void arm_timer();
  void on_timer();
  void close_app(std::string_view reason);
  void fail(int library_error);
  void finish();
  void send(std::span<const std::uint8_t> bytes);

  QuicServer& server_;
  udp::endpoint peer_;
  Session session_;
  asio::steady_timer expiry_;
  asio::steady_timer play_timer_;
  std::optional<q::Path> path_;
  std::optional<q::TlsSession> tls_;
  std::unique_ptr<q::Connection> conn_;

  std::optional<std::int64_t> auth_id_;
  std::string auth_in_;
  bool auth_seen_ = false;
  bool authed_ = false;
  std::string reply_;
  std::size_t reply_sent_ = 0;
  bool reply_fin_ = false;

  std::map<std::int64_t, OutStream> out_;
  std::deque<std::int64_t> sendable_;
  std::vector<std::int64_t> to_reset_;
  std::size_t unsent_ = 0;
  std::optional<Outgoing> pending_;
  bool want_play_ = false;
  bool sleeping_ = false;
  bool stalled_ = false;
  bool close_when_sent_ = false;
  bool done_ = false;
};

class QuicServer : public std::enable_shared_from_this<QuicServer> {
 public:
  QuicServer(asio::io_context& io, const QuicListen& listen, SessionFactory sessions, q::TlsCredentials creds)
      : strand_(asio::make_strand(io)),
        socket_(strand_),
        listen_(listen),
        sessions_(std::move(sessions)),
        creds_(std::move(creds)) {}

  unsigned short start() {
    const udp::endpoint bind_to(asio::ip::make_address(listen_.host), listen_.port);
    socket_.open(bind_to.protocol());
    socket_.bind(bind_to);
    socket_.non_blocking(true);
    local_ = socket_.local_endpoint();
    receive();
    return local_.port();
  }

  const QuicListen& listen() const { return listen_; }
  const SessionFactory& sessions() const { return sessions_; }
  const q::TlsCredentials& credentials() const { return creds_; }

  void send_to(const udp::endpoint& to, std::span<const std::uint8_t> bytes) {
    boost::system::error_code ec;
    for (int tries = 0; tries < 100; ++tries) {
      socket_.send_to(asio::buffer(bytes.data(), bytes.size()), to, 0, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return;
      socket_.wait(udp::socket::wait_write, ec);  // loopback: a short wait beats a lost packet
    }
  }

  void remove_later(const udp::endpoint& peer) {
    asio::post(strand_, [self = shared_from_this(), peer] { self->conns_.erase(peer); });
  }

 private:
  void receive() {
    socket_.async_wait(udp::socket::wait_read,
                       [self = shared_from_this()](const boost::system::error_code& ec) {
                         if (ec) return;
                         self->on_readable();
                         self->receive();
                       });
  }

  void on_readable() {
    std::array<std::uint8_t, 65536> buf;
    std::vector<std::shared_ptr<ServerConnection>> touched;
    for (int i = 0; i < 256; ++i) {
      udp::endpoint from;
      boost::system::error_code ec;
      const std::size_t n = socket_.receive_from(asio::buffer(buf), from, 0, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      if (ec) continue;
      const std::span<const std::uint8_t> datagram(buf.data(), n);
      auto it = conns_.find(from);
      if (it == conns_.end()) {
        auto initial = q::accept_initial(datagram);
        if (!initial) continue;
        auto conn = std::make_shared<ServerConnection>(*this, strand_, from, sessions_.make());
        if (!conn->init(*initial, local_)) continue;
        it = conns_.emplace(from, std::move(conn)).first;
      }
      auto conn = it->second;
      if (conn->done()) continue;
      conn->on_datagram(datagram);
      if (std::find(touched.begin(), touched.end(), conn) == touched.end()) touched.push_back(conn);
    }
    for (auto& conn : touched) conn->after_batch();
  }

  asio::strand<asio::io_context::executor_type> strand_;
  udp::socket socket_;
  udp::endpoint local_;
  QuicListen listen_;
  SessionFactory sessions_;
  q::TlsCredentials creds_;
  std::map<udp::endpoint, std::shared_ptr<ServerConnection>> conns_;
};

bool ServerConnection::init(const q::InitialPacket& initial, const udp::endpoint& local) {
  path_.emplace(local, peer_);
  auto tls = q::TlsSession::server(server_.credentials());
  if (!tls) return false;
  tls_.emplace(std::move(*tls));
  q::TransportSettings settings;
  settings.idle_timeout = server_.listen().idle_timeout;
  settings.max_streams_uni = 0;  // the client opens only its authentication stream
  settings.max_streams_bidi = 1;
  auto conn = q::Connection::server(*path_, initial, settings, *this, tls_->get());
  if (!conn) return false;
  conn_ = std::move(*conn);
  return true;
}

bool ServerConnection::on_handshake_completed() {
  // Which name the client asked for, if any: clients send none for an address.
  char name[256];
  std::size_t size = sizeof name;
  unsigned type = 0;
  if (gnutls_server_name_get(tls_->get(), name, &size, &type, 0) == 0 && type == GNUTLS_NAME_DNS) {
    log_line("quic sni " + std::string(name, size));
  } else {
    log_line("quic sni none");
  }
  return true;
}

void ServerConnection::on_datagram(std::span<const std::uint8_t> datagram) {
  const int rv = conn_->read_packet(*path_, datagram, q::now());
  if (rv != 0) fail(rv);
}

void ServerConnection::after_batch() {
  if (done_) return;
  for (std::int64_t id : to_reset_) conn_->reset_stream(id, 0);
  to_reset_.clear();
  if (want_play_) {
    want_play_ = false;
    play();
  }
  if (done_) return;
  if (close_when_sent_ && out_.empty()) {
    close_app("done");
    return;
  }
  flush();
}

void ServerConnection::on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool) {
  conn_->consumed(id, data.size());
  if ((id & 0x3) != 0) return;  // only the client's bidirectional streams carry anything for us
  if (!auth_id_) auth_id_ = id;
  if (id != *auth_id_ || auth_seen_) return;
  auth_in_.append(reinterpret_cast<const char*>(data.data()), data.size());
  const auto newline = auth_in_.find('\n');
  if (newline != std::string::npos) {
    auth_seen_ = true;
    handle_auth(auth_in_.substr(0, newline));
  } else if (auth_in_.size() > MAX_AUTH_LINE) {
    auth_seen_ = true;
    handle_auth(auth_in_);
  }
}

void ServerConnection::handle_auth(const std::string& line) {
  const QuicListen& listen = server_.listen();
  log_line("quic auth " + encode::to_hex(line + "\n"));
  const auto& key = server_.sessions().options().api_key;
  bool accepted = true;
  if (key) {
    std::string expected = R"({"action":"auth","api_key":)";
    json::append_string(expected, *key);
    expected += "}";
    accepted = line == expected;
  }
  if (listen.reply) {
    reply_ = *listen.reply;
  } else if (!accepted) {
    reply_ = R"({"status":"error","message":"invalid api key"})";
  } else if (listen.reply_size) {
    reply_ = padded_ok(*listen.reply_size);
  } else {
    reply_ = R"({"status":"ok"})";
  }
  if (listen.reply_without_newline) {
    reply_fin_ = true;
  } else {
    reply_ += '\n';
  }
  authed_ = accepted;
  want_play_ = accepted;
}

void ServerConnection::on_stream_close(std::int64_t id) {
  auto it = out_.find(id);
  if (it == out_.end()) return;
  unsent_ -= it->second.data.size() - it->second.sent;
  out_.erase(it);
  if (auto s = std::find(sendable_.begin(), sendable_.end(), id); s != sendable_.end()) sendable_.erase(s);
  want_play_ = true;
}

void ServerConnection::on_stream_stop_sending(std::int64_t id) {
  to_reset_.push_back(id);
}

void ServerConnection::on_stream_data_acked(std::int64_t id, std::uint64_t offset, std::uint64_t len) {
  auto it = out_.find(id);
  if (it == out_.end() || !it->second.reset_when_acked) return;
  if (offset + len >= it->second.data.size()) to_reset_.push_back(id);
}

bool ServerConnection::open_stream(std::string bytes, bool fin, bool reset_when_acked) {
  auto id = conn_->open_uni_stream();
  if (!id) return false;  // the client's stream limit: wait for more credit
  unsent_ += bytes.size();
  out_[*id] = OutStream{std::move(bytes), 0, fin, reset_when_acked};
  sendable_.push_back(*id);
  return true;
}

void ServerConnection::play() {
  while (authed_ && !done_ && !sleeping_ && !stalled_ && !close_when_sent_ && unsent_ < MAX_UNSENT) {
    Outgoing item = pending_ ? std::move(*pending_) : session_.next();
    pending_.reset();
    bool queued = true;
    switch (item.kind) {
      case Kind::Text:
      case Kind::Binary:
        queued = open_stream(encode::frame(item.payload), true, false);
        break;
      case Kind::RawStream:
        queued = open_stream(item.payload, true, false);
        break;
      case Kind::ResetStream:
        queued = open_stream(item.payload, false, true);
        break;
      case Kind::Ping:
        break;  // no QUIC counterpart
      case Kind::Sleep:
        sleeping_ = true;
        play_timer_.expires_after(item.sleep);
        play_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
          if (ec || self->done_) return;
          self->sleeping_ = false;
          self->want_play_ = true;
          self->after_batch();
        });
        return;
      case Kind::Close:
        close_when_sent_ = true;
        return;
      case Kind::Drop:
        finish();  // forget the connection without a word
        return;
      case Kind::Stall:
        stalled_ = true;
        return;
    }
    if (!queued) {
      pending_ = std::move(item);
      return;
    }
  }
}

void ServerConnection::flush() {
  if (done_) return;
  std::array<std::uint8_t, MAX_DATAGRAM> buf;
  const q::Timestamp ts = q::now();
  std::size_t cursor = 0;
  bool reply_blocked = false;
  for (int packets = 0; packets < 256;) {
    std::int64_t id = -1;
    std::span<const std::uint8_t> data;
    bool fin = false;
    OutStream* out = nullptr;
    const bool reply_pending = auth_id_ && !reply_blocked && (reply_sent_ < reply_.size() || reply_fin_);
    if (reply_pending) {
      id = *auth_id_;
      data = {reinterpret_cast<const std::uint8_t*>(reply_.data()) + reply_sent_,
              reply_.size() - reply_sent_};
      fin = reply_fin_;
    } else if (cursor < sendable_.size()) {
      id = sendable_[cursor];
      out = &out_[id];
      data = {reinterpret_cast<const std::uint8_t*>(out->data.data()) + out->sent,
              out->data.size() - out->sent};
      fin = out->fin;
    }
    const q::WriteResult r = conn_->write_packet(buf, id, data, fin, true, ts);
    if (r.error != 0) {
      fail(r.error);
      return;
    }
    if (r.stream_bytes >= 0) {
      const auto n = static_cast<std::size_t>(r.stream_bytes);
      if (reply_pending) {
        reply_sent_ += n;
        if (reply_sent_ == reply_.size()) reply_fin_ = false;  // the FIN went with the last byte
      } else if (out != nullptr) {
        out->sent += n;
        unsent_ -= n;
        if (out->sent == out->data.size())
          sendable_.erase(sendable_.begin() + static_cast<std::ptrdiff_t>(cursor));
      }
    }
    if (r.write_more) continue;
    if (r.stream_blocked) {
      if (reply_pending) {
        reply_blocked = true;
      } else {
        ++cursor;
      }
      continue;
    }
    if (r.packet == 0) break;
    send({buf.data(), static_cast<std::size_t>(r.packet)});
    ++packets;
  }
  conn_->packets_sent(ts);
  arm_timer();
  if (unsent_ < MAX_UNSENT && authed_ && !sleeping_ && !stalled_ && !pending_ && !close_when_sent_) {
    want_play_ = true;
  }
  if (want_play_) {
    // More can be played now that bytes went out; come back on the strand, not recursively.
    asio::post(expiry_.get_executor(), [self = shared_from_this()] { self->after_batch(); });
  }
}

void ServerConnection::arm_timer() {
  const q::Timestamp expiry = conn_->expiry();
  const q::Timestamp t = q::now();
  std::uint64_t wait = expiry > t ? expiry - t : 0;
  wait = std::min<std::uint64_t>(wait, std::uint64_t{3600} * 1'000'000'000);
  expiry_.expires_after(std::chrono::nanoseconds(wait));
  expiry_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->on_timer();
  });
}

void ServerConnection::on_timer() {
  if (done_) return;
  const int rv = conn_->handle_expiry(q::now());
  if (rv != 0) {
    fail(rv);
    return;
  }
  after_batch();
}

void ServerConnection::close_app(std::string_view reason) {
  std::array<std::uint8_t, MAX_DATAGRAM> buf;
  const auto n = conn_->write_application_close(buf, 0, reason, q::now());
  if (n > 0) send({buf.data(), static_cast<std::size_t>(n)});
  finish();
}

void ServerConnection::fail(int library_error) {
  if (done_) return;
  if (library_error == NGTCP2_ERR_DRAINING) {
    const q::CloseInfo info = conn_->peer_close();
    if (info.kind == q::CloseInfo::Kind::Application) {
      log_line("quic closed " + std::to_string(info.code) + " " + info.reason);
    } else {
      log_line("quic closed by transport: " + q::describe_peer_close(info));
    }
  } else if (library_error == NGTCP2_ERR_IDLE_CLOSE) {
    log_line("quic idle timeout");
  } else {
    log_line("quic error: " + conn_->describe_error(library_error));
    std::array<std::uint8_t, MAX_DATAGRAM> buf;
    const auto n = conn_->write_error_close(buf, library_error, q::now());
    if (n > 0) send({buf.data(), static_cast<std::size_t>(n)});
  }
  finish();
}

void ServerConnection::finish() {
  if (done_) return;
  done_ = true;
  expiry_.cancel();
  play_timer_.cancel();
  server_.remove_later(peer_);
}

void ServerConnection::send(std::span<const std::uint8_t> bytes) {
  server_.send_to(peer_, bytes);
}

}  // namespace

unsigned short start_quic_server(asio::io_context& io, const QuicListen& listen, SessionFactory sessions) {
  auto creds = q::TlsCredentials::from_files(listen.cert, listen.key);
  if (!creds) throw std::runtime_error(creds.error().message());
  auto server = std::make_shared<QuicServer>(io, listen, std::move(sessions), std::move(*creds));
  return server->start();
}

}  // namespace sim
