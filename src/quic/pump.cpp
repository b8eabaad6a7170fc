/*
 * Moves packets from a connection to a datagram sender and runs the connection's expiry timer.
 * flush writes packets until there is nothing to send, the packet limit is reached or a datagram
 * is refused. The refused one is held, and nothing more is sent until the wait for writability has
 * retried it. Handlers of the waits capture the shared State, not the Pump, so they may run after
 * the Pump is gone and then find stopped set.
 */
#include "quic/pump.hpp"

#include <algorithm>
#include <chrono>

namespace scanner::quic {

Pump::Pump(const boost::asio::any_io_executor& executor, SendDatagram send, WaitWritable wait_writable)
    : timer_(executor), state_(std::make_shared<State>()) {
  state_->send = std::move(send);
  state_->wait_writable = std::move(wait_writable);
}

Pump::~Pump() {
  stop();
}

void Pump::set_handlers(std::function<void()> on_expiry, std::function<void()> on_writable) {
  state_->on_expiry = std::move(on_expiry);
  state_->on_writable = std::move(on_writable);
}

// False has two meanings: send refused the datagram and it is now held, or the pump is stopped or
// already holds another and this one is dropped.
bool Pump::send_or_keep(const std::shared_ptr<State>& state, std::span<const std::uint8_t> datagram) {
  if (state->stopped || !state->held.empty()) return false;
  if (state->send(datagram)) return true;
  state->held.assign(datagram.begin(), datagram.end());
  state->wait_writable([state] {
    if (state->stopped || state->held.empty()) return;
    // held has to be empty before the retry, or send_or_keep would turn its own datagram away.
    std::vector<std::uint8_t> kept = std::move(state->held);
    state->held.clear();
    if (!send_or_keep(state, kept)) return;  // still full: kept again, with a new wait
    // A copy: the handler may stop the pump, which drops the stored one.
    if (auto on_writable = state->on_writable) on_writable();
  });
  return false;
}

void Pump::send_now(std::span<const std::uint8_t> datagram) {
  send_or_keep(state_, datagram);
}

std::optional<LibraryError> Pump::flush(Connection& conn, StreamSource& source, Timestamp ts,
                                        int max_packets) {
  if (state_->stopped) return std::nullopt;
  std::array<std::uint8_t, MAX_DATAGRAM> buf;
  for (int packets = 0; packets < max_packets && state_->held.empty();) {
    const StreamSource::Piece piece = source.next();
    const WriteResult r = conn.write_packet(buf, piece.stream_id, piece.data, piece.fin, ts);
    if (r.error) return r.error;
    // Reported before the write_more test, because a packet that is still being filled has already
    // taken these bytes.
    if (piece.stream_id >= 0 && r.stream_bytes >= 0) source.wrote(static_cast<std::size_t>(r.stream_bytes));
    // The packet has room left: the next round goes on filling the same buf, and it does not yet
    // count towards max_packets.
    if (r.write_more) continue;
    if (r.stream_blocked) {
      source.blocked();
      continue;
    }
    if (r.packet == 0) break;
    ++packets;
    if (!send_or_keep(state_, {buf.data(), static_cast<std::size_t>(r.packet)})) break;
  }
  conn.packets_sent(ts);
  arm(conn, ts);
  return std::nullopt;
}

void Pump::arm(const Connection& conn, Timestamp ts) {
  if (state_->stopped) return;
  const Timestamp expiry = conn.expiry();
  // An expiry already past gives 0 instead of wrapping round. The cap of one hour below keeps a
  // huge value, such as the largest 64-bit one, from turning negative in signed nanoseconds.
  std::uint64_t wait = expiry > ts ? expiry - ts : 0;
  wait = std::min<std::uint64_t>(wait, std::uint64_t{3600} * 1'000'000'000);
  // Setting a new expiry cancels the wait armed before, whose handler then gets an error and
  // returns, so one wait at a time can fire.
  timer_.expires_after(std::chrono::nanoseconds(wait));
  timer_.async_wait([state = state_](const boost::system::error_code& ec) {
    if (ec || state->stopped) return;
    if (auto on_expiry = state->on_expiry) on_expiry();  // a copy, as above
  });
}

void Pump::stop() {
  state_->stopped = true;
  // The handlers may hold their owner; dropping them ends any cycle through the waits.
  state_->on_expiry = nullptr;
  state_->on_writable = nullptr;
  timer_.cancel();
}

}  // namespace scanner::quic
