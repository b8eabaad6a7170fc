/*
 * Runs a QUIC server that answers a client's authentication line and then plays a feed to it, one
 * server-opened stream per message, with faults mixed in. The server reads datagrams in batches,
 * hands each to the connection of its sender, and calls after_batch once per connection touched.
 * Library callbacks mostly just record what happened; after_batch then does the resets, lets play
 * queue streams, and has flush send them through the pump. Sockets, timers and posted work share
 * one strand, so the state needs no locks. A connection must pass init before it gets datagrams,
 * and finish ends it for good.
 */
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
#include "quic/connection.hpp"
#include "quic/login.hpp"
#include "quic/pump.hpp"
#include "quic/server.hpp"
#include "quic/tls.hpp"
#include "quic_frames.hpp"

namespace sim {
namespace {

namespace asio = boost::asio;
namespace q = scanner::quic;
using udp = asio::ip::udp;
using Kind = Outgoing::Kind;

using q::MAX_DATAGRAM;
// A client that sends more than this without a line feed has what it sent so far handled as its
// line, so the buffer cannot grow without end.
constexpr std::size_t MAX_AUTH_LINE = 64 * 1024;
// Items are played only while less than this is waiting to be sent, so a slow client
// slows the connection down instead of growing the server's memory.
constexpr std::size_t MAX_UNSENT = 1 << 20;

void log_line(const std::string& line) {
  // endl flushes, so a program reading this output through a pipe sees each line at once.
  std::cout << line << std::endl;
}

// The api_key of an authentication line as the client sends it, or nothing; only for the log.
std::string api_key_of(std::string_view line) {
  constexpr std::string_view KEY = R"("api_key":")";
  const auto at = line.find(KEY);
  if (at == std::string_view::npos) return {};
  // The value runs to the next quote, or to the end of the line if there is none. The key is
  // matched with no space after its colon; a line written otherwise gives an empty string.
  const auto from = at + KEY.size();
  const auto to = line.find('"', from);
  return std::string(line.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
}

// {"status":"ok"} grown with a padding member to exactly `size` bytes where that is possible.
std::string padded_ok(std::size_t size) {
  std::string reply = R"({"status":"ok"})";
  const std::string head = R"({"status":"ok","pad":")";
  const std::size_t fixed = head.size() + 2;  // closing quote and brace
  // The plain reply is 15 bytes and the smallest padded one is 24. So a size of 10 still gives 15
  // bytes, 20 gives the plain reply and 5 spaces, and 100 gives 76 letters of padding.
  if (size <= reply.size()) return reply;
  if (size < fixed) return reply + std::string(size - reply.size(), ' ');
  return head + std::string(size - fixed, 'x') + "\"}";
}

class QuicServer;

// One client's connection, from its first packet to finish. Items drawn from the playback or the
// fault list become entries in out_, and StreamsOut feeds their bytes to the pump. An item that
// cannot be queued yet waits in pending_ and is tried again before another is drawn, so the order
// holds.
class ServerConnection : public q::Events, public std::enable_shared_from_this<ServerConnection> {
 public:
  ServerConnection(QuicServer& server, const asio::any_io_executor& strand, udp::endpoint peer,
                   Playback playback);

  bool init(const q::InitialPacket& initial, const udp::endpoint& local);
  void finish();
  void on_datagram(std::span<const std::uint8_t> datagram);
  void after_batch();
  bool done() const { return done_; }

 private:
  // What the pump sends: the authentication reply first, then the streams in the order they
  // were opened, each as far as its flow control allows.
  class StreamsOut final : public q::StreamSource {
   public:
    // A new one is made for each flush, so streams that were blocked in the last flush are tried
    // again in the next.
    explicit StreamsOut(ServerConnection& c) : c_(c) {}
    Piece next() override;
    void wrote(std::size_t bytes) override;
    void blocked() override;

   private:
    ServerConnection& c_;
    std::size_t cursor_ = 0;
    bool reply_blocked_ = false;
    bool reply_picked_ = false;
    bool fin_picked_ = false;
  };

  struct OutStream {
    // Bytes handed to the library must stay put until acknowledged, so a held stream grows by
    // whole parts, never by appending to one.
    std::deque<std::string> parts;
    std::size_t part = 0;  // the part being sent
    std::size_t sent = 0;  // bytes of that part sent
    std::size_t total = 0;
    std::size_t total_sent = 0;
    bool fin = true;  // the FIN goes with the last byte
    bool fin_sent = false;
    bool reset_when_acked = false;

    void add(std::string bytes) {
      total += bytes.size();
      // push_back on a deque leaves the existing strings where they are, and parts already sent
      // are not removed, so pointers held by the library stay valid until on_stream_close erases
      // the entry. A vector could move the strings when it grows.
      if (!bytes.empty()) parts.push_back(std::move(bytes));
    }
    // A held stream with all its bytes out counts as having nothing to send; one that is to be
    // finished still has its FIN to send, even with no bytes left.
    bool nothing_to_send() const { return part == parts.size() && (!fin || fin_sent); }
  };

  bool on_handshake_completed() override;
  void on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool fin) override;
  void on_stream_close(std::int64_t id) override;
  void on_stream_stop_sending(std::int64_t id) override;
  void on_local_uni_streams_available() override { want_play_ = true; }
  void on_stream_data_acked(std::int64_t id, std::uint64_t offset, std::uint64_t len) override;

  void handle_auth(const std::string& line);
  void play();
  Outgoing next_item();
  bool reset_flood(Outgoing& item);
  bool flood(const Outgoing& item);
  bool finish_held(std::string bytes);
  bool open_stream(std::string bytes, bool fin, bool reset_when_acked);
  bool next_message_is_slow() const;
  bool open_slow_stream(std::string bytes);
  void send_slow_piece();
  void flush();
  void on_timer();
  void close_app(q::CloseReason reason);
  void fail(q::LibraryError error);

  QuicServer& server_;
  udp::endpoint peer_;
  Playback playback_;
  asio::any_io_executor strand_;
  q::Pump pump_;
  asio::steady_timer play_timer_;
  asio::steady_timer slow_timer_;
  std::optional<q::Path> path_;
  // Declared before conn_, which is created from it and from path_, so that conn_ is destroyed
  // first.
  std::optional<q::TlsSession> tls_;
  std::unique_ptr<q::Connection> conn_;

  std::optional<std::int64_t> auth_id_;
  std::string auth_in_;
  bool auth_seen_ = false;
  bool authed_ = false;
  // Set once, in handle_auth, and not changed afterwards, because the pump is given pointers into
  // it.
  std::string reply_;
  std::size_t reply_sent_ = 0;
  bool reply_fin_ = false;

  std::map<std::int64_t, OutStream> out_;
  // Streams with bytes or a FIN to send, in sending order. A stream may be listed once at most, as
  // wrote and on_stream_close remove a single entry.
  std::deque<std::int64_t> sendable_;
  std::vector<std::int64_t> to_reset_;
  // The sum of total - total_sent over out_. Code that adds bytes to a stream must add them here
  // too, or the subtraction in wrote or on_stream_close would wrap this unsigned count.
  std::size_t unsent_ = 0;
  // An item that was drawn but not completed: it lacked stream credit, or it is a flood still
  // under way.
  std::optional<Outgoing> pending_;
  bool feed_sent_ = false;  // the first feed message is out: the stream faults come next
  std::uint64_t feed_messages_ = 0;
  // The paced message: its stream, its whole frame, how much of it was handed to the stream.
  struct Slow {
    std::int64_t id;
    std::string bytes;
    std::size_t added = 0;
  };
  std::optional<Slow> slow_;
  std::size_t fault_index_ = 0;
  std::deque<std::int64_t> held_;  // streams without FIN, oldest first
  std::uint64_t resets_ = 0;       // streams reset by the current reset flood
  std::optional<std::chrono::steady_clock::time_point> flood_until_;
  bool waiting_for_room_ = false;  // a flood waits for the unsent bytes to shrink
  // Asks after_batch to call play. Callbacks set this instead of playing, so no stream is opened
  // from inside a callback.
  bool want_play_ = false;
  bool sleeping_ = false;
  bool stalled_ = false;
  bool close_when_sent_ = false;
  bool done_ = false;
};

// Owns the UDP socket and the connections, keyed by the peer's address and port. It must be held
// by a shared_ptr: the pending read wait holds a reference, and that keeps the server alive after
// start_quic_server returns.
class QuicServer : public std::enable_shared_from_this<QuicServer> {
 public:
  QuicServer(asio::io_context& io, const QuicListen& listen, PlaybackFactory playbacks,
             q::TlsCredentials creds)
      : strand_(asio::make_strand(io)),
        socket_(strand_),
        listen_(listen),
        playbacks_(std::move(playbacks)),
        creds_(std::move(creds)) {}

  unsigned short start() {
    // make_address takes a numeric address, not a host name, and throws on anything else; the open
    // and bind below throw on failure too.
    const udp::endpoint bind_to(asio::ip::make_address(listen_.host), listen_.port);
    socket_.open(bind_to.protocol());
    socket_.bind(bind_to);
    // on_readable reads until the socket reports would_block. On a blocking socket its last
    // receive would hold up the whole strand.
    socket_.non_blocking(true);
    // Asked of the socket rather than taken from listen_, because port 0 lets the system choose.
    local_ = socket_.local_endpoint();
    receive();
    return local_.port();
  }

  const QuicListen& listen() const { return listen_; }
  const PlaybackFactory& playbacks() const { return playbacks_; }
  const q::TlsCredentials& credentials() const { return creds_; }

  // False when the socket is full; any other failure is a lost packet, which QUIC recovers.
  bool send_to(const udp::endpoint& to, std::span<const std::uint8_t> bytes) {
    boost::system::error_code ec;
    socket_.send_to(asio::buffer(bytes.data(), bytes.size()), to, 0, ec);
    return ec != asio::error::would_block && ec != asio::error::try_again;
  }
  void when_writable(std::function<void()> then) {
    socket_.async_wait(udp::socket::wait_write,
                       [then = std::move(then)](const boost::system::error_code& ec) {
                         if (!ec) then();
                       });
  }

  // The flood's numbering goes on across connections, so a message lost on one shows as a gap.
  std::uint64_t flood_sent() const { return flood_sent_; }
  std::uint64_t count_flood() { return ++flood_sent_; }

  void remove_later(const udp::endpoint& peer) {
    // Posted because finish may be running inside a call on this very connection, and erasing the
    // map's pointer at once could destroy it under that call. Until then on_readable skips it
    // through done().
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
    // Larger than any UDP payload, so no datagram is cut.
    std::array<std::uint8_t, 65536> buf;
    std::vector<std::shared_ptr<ServerConnection>> touched;
    // The limit lets timers and other work on the strand run between batches; what is left in the
    // socket makes the next wait complete at once.
    for (int i = 0; i < 256; ++i) {
      udp::endpoint from;
      boost::system::error_code ec;
      const std::size_t n = socket_.receive_from(asio::buffer(buf), from, 0, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      if (ec) continue;
      const std::span<const std::uint8_t> datagram(buf.data(), n);
      auto it = conns_.find(from);
      if (it == conns_.end()) {
        // A sender without a connection gets one only if its datagram is accepted as an initial
        // packet; anything else is dropped without an answer.
        auto initial = q::accept_initial(datagram);
        if (!initial) continue;
        auto conn = std::make_shared<ServerConnection>(*this, strand_, from, playbacks_.make());
        if (!conn->init(*initial, local_)) continue;
        it = conns_.emplace(from, std::move(conn)).first;
      }
      auto conn = it->second;
      if (conn->done()) continue;
      conn->on_datagram(datagram);
      if (std::find(touched.begin(), touched.end(), conn) == touched.end()) touched.push_back(conn);
    }
    // Done after all reads, so a connection that got ten datagrams answers them together in one
    // round of sending.
    for (auto& conn : touched) conn->after_batch();
  }

  asio::strand<asio::io_context::executor_type> strand_;
  udp::socket socket_;
  udp::endpoint local_;
  QuicListen listen_;
  PlaybackFactory playbacks_;
  q::TlsCredentials creds_;
  std::map<udp::endpoint, std::shared_ptr<ServerConnection>> conns_;
  std::uint64_t flood_sent_ = 0;
};

ServerConnection::ServerConnection(QuicServer& server, const asio::any_io_executor& strand,
                                   udp::endpoint peer, Playback playback)
    : server_(server),
      peer_(std::move(peer)),
      playback_(std::move(playback)),
      strand_(strand),
      pump_(
          strand, [this](std::span<const std::uint8_t> bytes) { return server_.send_to(peer_, bytes); },
          [this](std::function<void()> then) { server_.when_writable(std::move(then)); }),
      play_timer_(strand),
      slow_timer_(strand) {}

bool ServerConnection::init(const q::InitialPacket& initial, const udp::endpoint& local) {
  path_.emplace(local, peer_);
  // The pump belongs to this connection, so handlers holding a shared_ptr would form a cycle and
  // it would never be freed. This cannot move to the constructor, where no shared_ptr owns the
  // object yet.
  std::weak_ptr<ServerConnection> weak = weak_from_this();
  pump_.set_handlers(
      [weak] {
        if (auto self = weak.lock()) self->on_timer();
      },
      [weak] {
        if (auto self = weak.lock()) self->after_batch();
      });
  auto tls = q::server_tls_session(server_.credentials());
  if (!tls) return false;
  // Moved into the member first, because the connection is created from the member and the local
  // session ends with this function.
  tls_.emplace(std::move(*tls));
  q::TransportSettings settings;
  settings.idle_timeout = server_.listen().idle_timeout;
  settings.max_streams_uni = 0;  // the client opens only its authentication stream
  settings.max_streams_bidi = 1;
  auto conn = q::server_connection(*path_, initial, settings, *this, *tls_);
  if (!conn) return false;
  conn_ = std::move(*conn);
  return true;
}

bool ServerConnection::on_handshake_completed() {
  // Which name the client asked for, if any: clients send none for an address.
  const auto name = q::requested_server_name(*tls_);
  log_line("quic sni " + name.value_or("none"));
  return true;
}

void ServerConnection::on_datagram(std::span<const std::uint8_t> datagram) {
  if (auto error = conn_->read_packet(*path_, datagram, q::now())) fail(*error);
}

void ServerConnection::after_batch() {
  if (done_) return;
  // Resets asked for by callbacks are made here, outside the callbacks. Playing comes next, so
  // that flush can send the new streams in the same round.
  for (std::int64_t id : to_reset_) conn_->reset_stream(id);
  to_reset_.clear();
  if (want_play_) {
    want_play_ = false;
    play();
  }
  // play may have met a Drop item, which finishes the connection.
  if (done_) return;
  // An entry leaves out_ only when its stream closes, not when its last byte is sent. A stream
  // that is held open therefore puts off this close for as long as it exists.
  if (close_when_sent_ && out_.empty()) {
    // With every stream done, the client has handed back every slot: this shows whether it
    // did so once each.
    log_line("quic uni streams left " + std::to_string(conn_->uni_streams_left()));
    close_app(q::CloseReason::Done);
    return;
  }
  flush();
}

void ServerConnection::on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool) {
  // Reported before the checks below, so bytes that are then ignored are counted as well.
  conn_->consumed(id, data.size());
  // The low two bits of a QUIC stream id tell who opened it and whether it is bidirectional: 0, 4
  // and 8 are the client's bidirectional streams.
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

// Runs once per connection, guarded by auth_seen_. Whether the feed is played depends on the key
// and the playback's opening, not on the text sent: a reply set by option replaces the words, but
// a refused client still gets no feed.
void ServerConnection::handle_auth(const std::string& line) {
  const QuicListen& listen = server_.listen();
  log_line("quic auth " + encode::to_hex(line + "\n"));
  const auto& key = server_.playbacks().options().api_key;
  playback_.set_client(api_key_of(line));
  bool accepted = true;
  // With no key configured, any line is accepted.
  if (key) accepted = q::is_login_line(line, *key);
  if (playback_.opening() == Opening::Refuse) {
    accepted = false;
    playback_.opening_done();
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
    // The FIN then marks the end of the reply. With a line feed the stream is left open.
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
  // Bytes that will not be sent now must leave the count: a stream of 1000 bytes closed after 400
  // takes 600 off.
  unsent_ -= it->second.total - it->second.total_sent;
  out_.erase(it);
  // A stale id here would make StreamsOut::next create an empty entry in out_ for a closed stream.
  if (auto s = std::find(sendable_.begin(), sendable_.end(), id); s != sendable_.end()) sendable_.erase(s);
  want_play_ = true;
}

void ServerConnection::on_stream_stop_sending(std::int64_t id) {
  to_reset_.push_back(id);
}

void ServerConnection::on_stream_data_acked(std::int64_t id, std::uint64_t offset, std::uint64_t len) {
  auto it = out_.find(id);
  if (it == out_.end() || !it->second.reset_when_acked) return;
  // True for the acknowledgement that reaches the end: for 10 bytes, offset 6 with length 4.
  if (offset + len >= it->second.total) to_reset_.push_back(id);
}

bool ServerConnection::open_stream(std::string bytes, bool fin, bool reset_when_acked) {
  auto id = conn_->open_uni_stream();
  if (!id) return false;  // the client's stream limit: wait for more credit
  unsent_ += bytes.size();
  OutStream& out = out_[*id];
  out.add(std::move(bytes));
  out.fin = fin;
  out.reset_when_acked = reset_when_acked;
  // A stream opened with no bytes and no FIN is not listed until finish_held gives it something to
  // send.
  if (!out.nothing_to_send()) sendable_.push_back(*id);
  if (!fin) held_.push_back(*id);
  return true;
}

// Adds the bytes to the oldest stream still held and ends it with a FIN. Returns false if none is
// left. The paced stream is not in held_, so it cannot be picked here.
bool ServerConnection::finish_held(std::string bytes) {
  while (!held_.empty() && !out_.contains(held_.front())) held_.pop_front();  // reset meanwhile
  if (held_.empty()) return false;
  const std::int64_t id = held_.front();
  held_.pop_front();
  OutStream& out = out_[id];
  unsent_ += bytes.size();
  out.add(std::move(bytes));
  out.fin = true;
  if (std::find(sendable_.begin(), sendable_.end(), id) == sendable_.end()) sendable_.push_back(id);
  return true;
}

bool ServerConnection::next_message_is_slow() const {
  const auto& pacing = server_.listen().pacing;
  // feed_messages_ counts those already queued, so message 1 is the slow one while the count is
  // still 0.
  return pacing && feed_messages_ + 1 == pacing->message;
}

// The stream opens empty and grows by one piece per tick, the FIN with the last one.
bool ServerConnection::open_slow_stream(std::string bytes) {
  auto id = conn_->open_uni_stream();
  if (!id) return false;
  out_[*id].fin = false;
  log_line("quic slow stream of " + std::to_string(bytes.size()) + " bytes");
  slow_ = Slow{*id, std::move(bytes), 0};
  send_slow_piece();
  return true;
}

// Queues the next piece and sets the timer for the one after. A 10-byte frame at 4 bytes a time
// goes out as 4, 4 and 2, with the FIN on the third piece. slow_ must be set on entry. The timer
// does not look at sleeping_ or stalled_, so pieces go on while the feed pauses.
void ServerConnection::send_slow_piece() {
  auto it = out_.find(slow_->id);
  if (it == out_.end()) {
    // The client asked for it to stop: the library reset it, and the reset is done.
    log_line("quic slow stream stopped after " + std::to_string(slow_->added) + " bytes");
    slow_.reset();
    return;
  }
  OutStream& out = it->second;
  const std::size_t n = std::min(server_.listen().pacing->bytes, slow_->bytes.size() - slow_->added);
  out.add(slow_->bytes.substr(slow_->added, n));
  unsent_ += n;
  slow_->added += n;
  const bool last = slow_->added == slow_->bytes.size();
  out.fin = last;
  if (std::find(sendable_.begin(), sendable_.end(), slow_->id) == sendable_.end())
    sendable_.push_back(slow_->id);
  if (last) {
    log_line("quic slow stream finished");
    slow_.reset();
    return;
  }
  slow_timer_.expires_after(server_.listen().pacing->every);
  slow_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec || self->done_ || !self->slow_) return;
    self->send_slow_piece();
    self->after_batch();
  });
}

// Opens streams and resets each at once, before any data: the client learns of them only
// through RESET_STREAM. Returns true when the flood is over, false to be called again.
bool ServerConnection::reset_flood(Outgoing& item) {
  using Clock = std::chrono::steady_clock;
  if (item.sleep.count() > 0 && !flood_until_) {
    flood_until_ = Clock::now() + item.sleep;
    // Wakes the flood at its end even while the client gives no stream credit.
    play_timer_.expires_at(*flood_until_);
    play_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec || self->done_) return;
      self->want_play_ = true;
      self->after_batch();
    });
  }
  for (int n = 0; n < 256; ++n) {
    // A timed flood ends by the clock and a counted one by resets_. Both live in members because
    // the flood usually takes several calls, with the item kept in pending_ between them.
    const bool over = flood_until_ ? Clock::now() >= *flood_until_ : resets_ >= item.count;
    if (over) {
      log_line("quic reset flood " + std::to_string(resets_));
      resets_ = 0;
      flood_until_.reset();
      return true;
    }
    auto id = conn_->open_uni_stream();
    if (!id) return false;  // no credit: on_local_uni_streams_available calls again
    // The stream gets no entry in out_, so on_stream_close ignores it.
    conn_->reset_stream(*id);
    ++resets_;
  }
  want_play_ = true;  // let the resets go out, then go on
  return false;
}

bool ServerConnection::flood(const Outgoing& item) {
  for (int n = 0; n < 256; ++n) {
    if (unsent_ >= MAX_UNSENT) {
      waiting_for_room_ = true;  // flush calls again once bytes went out
      return false;
    }
    if (server_.flood_sent() >= item.count) {
      log_line("quic flood sent " + std::to_string(server_.flood_sent()));
      return true;
    }
    // The number is counted only after the stream opened, so a refused one is used again. With a
    // flood of 1000, if one connection ends after F600, the next starts at F601.
    if (!open_stream(frame_bytes(update_text("F" + std::to_string(server_.flood_sent() + 1),
                                             static_cast<std::int64_t>(server_.flood_sent() + 1))),
                     true, false))
      return false;
    server_.count_flood();
  }
  want_play_ = true;
  return false;
}

Outgoing ServerConnection::next_item() {
  const auto& faults = server_.listen().faults;
  // Returned as a copy, since the list is shared by the connections and play moves from its item.
  if (feed_sent_ && fault_index_ < faults.size()) return faults[fault_index_++];
  Outgoing item = playback_.next();
  // Set when the message is drawn, before it has a stream. The faults still come after it, because
  // play retries a pending item before it asks for another.
  if (item.kind == Kind::Text || item.kind == Kind::Binary) feed_sent_ = true;
  return item;
}

// Queues items until one has to wait, the feed pauses or ends, or MAX_UNSENT is reached. The limit
// is tested between items, so one large item can go past it.
void ServerConnection::play() {
  while (authed_ && !done_ && !sleeping_ && !stalled_ && !close_when_sent_ && unsent_ < MAX_UNSENT) {
    Outgoing item = pending_ ? std::move(*pending_) : next_item();
    pending_.reset();
    bool queued = true;
    switch (item.kind) {
      case Kind::Text:
      case Kind::Binary:
        // The payload is passed without moving it, because the item goes back to pending_ whole if
        // no stream can be opened.
        queued = next_message_is_slow() ? open_slow_stream(frame_bytes(item.payload))
                                        : open_stream(frame_bytes(item.payload), true, false);
        if (queued) ++feed_messages_;
        break;
      case Kind::RawStream:
        queued = open_stream(item.payload, true, false);
        break;
      case Kind::ResetStream:
        queued = open_stream(item.payload, false, true);
        break;
      case Kind::HoldStream:
        queued = open_stream(item.payload, false, false);
        break;
      case Kind::FinishHeld:
        finish_held(std::move(item.payload));  // nothing held: nothing to finish
        break;
      case Kind::ResetFlood:
        queued = reset_flood(item);
        break;
      case Kind::Flood:
        queued = flood(item);
        break;
      case Kind::Ping:
      case Kind::RawFrame:
      case Kind::HoldTcp:
      case Kind::Reset:
      case Kind::DeadPath:
        break;  // no QUIC counterpart
      case Kind::Sleep:
        sleeping_ = true;
        // The timer is shared with the timed reset flood. The two do not overlap, as a pending
        // flood keeps a Sleep from being drawn.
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
        // Nothing clears this, so no further item is played on this connection; bytes already
        // queued still go out.
        stalled_ = true;
        return;
    }
    if (!queued) {
      pending_ = std::move(item);
      return;
    }
  }
}

q::StreamSource::Piece ServerConnection::StreamsOut::next() {
  reply_picked_ = false;
  const auto bytes = [](const std::string& s, std::size_t from) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()) + from,
                                         s.size() - from);
  };
  if (c_.auth_id_ && !reply_blocked_ && (c_.reply_sent_ < c_.reply_.size() || c_.reply_fin_)) {
    reply_picked_ = true;
    return {*c_.auth_id_, bytes(c_.reply_, c_.reply_sent_), c_.reply_fin_};
  }
  if (cursor_ >= c_.sendable_.size()) return {};
  const std::int64_t id = c_.sendable_[cursor_];
  OutStream& out = c_.out_[id];
  // The FIN may go only with the last part, or alone when the parts are all sent. With three
  // parts, it is offered from index 2 on.
  fin_picked_ = out.fin && out.part + 1 >= out.parts.size();
  if (out.part < out.parts.size()) return {id, bytes(out.parts[out.part], out.sent), fin_picked_};
  return {id, {}, fin_picked_};
}

void ServerConnection::StreamsOut::wrote(std::size_t n) {
  if (reply_picked_) {
    c_.reply_sent_ += n;
    if (c_.reply_sent_ == c_.reply_.size()) c_.reply_fin_ = false;  // the FIN went with the last byte
    return;
  }
  // The pump may have taken only some of the piece; sent then marks where the next one starts.
  OutStream& out = c_.out_[c_.sendable_[cursor_]];
  out.sent += n;
  out.total_sent += n;
  c_.unsent_ -= n;
  if (out.part < out.parts.size() && out.sent == out.parts[out.part].size()) {
    ++out.part;
    out.sent = 0;
  }
  if (fin_picked_ && out.part == out.parts.size()) out.fin_sent = true;
  // Erasing moves the next stream to the cursor's place, so the cursor must not advance here.
  if (out.nothing_to_send()) c_.sendable_.erase(c_.sendable_.begin() + static_cast<std::ptrdiff_t>(cursor_));
}

void ServerConnection::StreamsOut::blocked() {
  if (reply_picked_) {
    reply_blocked_ = true;
  } else {
    // Passes over this stream for the rest of the flush, so one stream without credit does not
    // hold up the others.
    ++cursor_;
  }
}

void ServerConnection::flush() {
  if (done_) return;
  StreamsOut outgoing(*this);
  if (auto error = pump_.flush(*conn_, outgoing, q::now(), 256)) {
    fail(*error);
    return;
  }
  // A pending item is left out here, since retrying it at once would spin. It waits for stream
  // credit, a closed stream or its own flood's wake-up.
  if (unsent_ < MAX_UNSENT && authed_ && !sleeping_ && !stalled_ && !pending_ && !close_when_sent_) {
    want_play_ = true;
  }
  // A flood that stopped at the byte limit is pending, so the test above does not wake it; this
  // one does.
  if (waiting_for_room_ && unsent_ < MAX_UNSENT) {
    waiting_for_room_ = false;
    want_play_ = true;
  }
  if (want_play_ && !pump_.holding()) {
    // More can be played now that bytes went out; come back on the strand, not recursively.
    asio::post(strand_, [self = shared_from_this()] { self->after_batch(); });
  }
}

void ServerConnection::on_timer() {
  if (done_) return;
  if (auto error = conn_->handle_expiry(q::now())) {
    fail(*error);
    return;
  }
  after_batch();
}

void ServerConnection::close_app(q::CloseReason reason) {
  std::array<std::uint8_t, MAX_DATAGRAM> buf;
  if (const auto n = conn_->write_application_close(buf, reason, q::now()); n > 0)
    pump_.send_now({buf.data(), n});
  finish();
}

// A peer that closed or went silent is only logged. For the other errors a closing packet is sent
// first, so that the client need not wait for its idle timeout.
void ServerConnection::fail(q::LibraryError error) {
  if (done_) return;
  switch (error.kind()) {
    case q::LibraryError::Kind::PeerClosed: {
      const q::CloseInfo info = conn_->peer_close();
      if (info.kind == q::CloseInfo::Kind::Application) {
        log_line("quic closed " + std::to_string(info.code) + " " + info.reason);
      } else {
        log_line("quic closed by transport: " + q::describe_peer_close(info));
      }
      break;
    }
    case q::LibraryError::Kind::IdleTimeout:
      log_line("quic idle timeout");
      break;
    case q::LibraryError::Kind::HandshakeTimeout:
    case q::LibraryError::Kind::Other: {
      log_line("quic error: " + conn_->describe(error));
      std::array<std::uint8_t, MAX_DATAGRAM> buf;
      if (const auto n = conn_->write_error_close(buf, error, q::now()); n > 0)
        pump_.send_now({buf.data(), n});
      break;
    }
  }
  finish();
}

void ServerConnection::finish() {
  if (done_) return;
  // Set before anything else, so that timer handlers and posted calls that still run find it and
  // return.
  done_ = true;
  // A message that was drawn but never got its stream was not sent, so the playback is told to
  // take it back. Faults and control items need no such step.
  if (pending_ && (pending_->kind == Kind::Text || pending_->kind == Kind::Binary)) playback_.unsend_last();
  pump_.stop();
  play_timer_.cancel();
  slow_timer_.cancel();
  server_.remove_later(peer_);
}

}  // namespace

// Throws if the credentials cannot be loaded or the address cannot be bound. Otherwise returns the
// port in use; nothing is served until the io_context runs.
unsigned short start_quic_server(asio::io_context& io, const QuicListen& listen, PlaybackFactory playbacks) {
  auto creds = q::server_credentials(listen.cert, listen.key);
  if (!creds) throw std::runtime_error(creds.error().message());
  auto server = std::make_shared<QuicServer>(io, listen, std::move(playbacks), std::move(*creds));
  return server->start();
}

}  // namespace sim
