#pragma once
// The packet pump of one connection, for the client and the server alike: it turns what the
// connection wants to send into datagrams, keeps the one timer of the library's expiry, and
// has the one policy for a socket that cannot take a datagram now: the datagram is kept and
// sent first once the socket is writable, and nothing more is produced until then.

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quic/connection.hpp"
#include "quic/types.hpp"

namespace scanner::quic {

inline constexpr std::size_t MAX_DATAGRAM = 1500;

// Stream data waiting to go out, offered one piece at a time.
class StreamSource {
 public:
  struct Piece {
    std::int64_t stream_id = -1;  // -1: nothing to send
    std::span<const std::uint8_t> data;
    bool fin = false;  // the FIN goes with the last byte of `data`
  };
  virtual ~StreamSource() = default;
  virtual Piece next() = 0;
  // `bytes` of the last piece went into a packet (with its FIN when all of it went).
  virtual void wrote(std::size_t bytes) = 0;
  // The stream of the last piece can take nothing more now.
  virtual void blocked() = 0;
};

// Sends one datagram; false when the socket would block.
using SendDatagram = std::function<bool(std::span<const std::uint8_t>)>;
// Calls back once the socket can take a datagram again.
using WaitWritable = std::function<void(std::function<void()>)>;

class Pump {
 public:
  Pump(const boost::asio::any_io_executor& executor, SendDatagram send, WaitWritable wait_writable);
  ~Pump();
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  // Produces and sends packets (at most `max_packets`) until the connection has nothing more
  // or the socket is full, then sets the timer. `on_expiry` runs when the timer fires;
  // `on_writable` once a kept datagram went out.
  std::optional<LibraryError> flush(Connection& conn, StreamSource& source, Timestamp ts, int max_packets);
  // Sets the timer to the connection's expiry as seen at `ts`.
  void arm(const Connection& conn, Timestamp ts);
  void set_handlers(std::function<void()> on_expiry, std::function<void()> on_writable);
  // Sends a single packet now (a close), keeping it when the socket is full.
  void send_now(std::span<const std::uint8_t> datagram);
  void stop();
  bool holding() const { return !state_->held.empty(); }

 private:
  // Shared with the pending waits, so that a wait that completes after the pump is gone
  // touches nothing that was freed.
  struct State {
    SendDatagram send;
    WaitWritable wait_writable;
    std::function<void()> on_expiry;
    std::function<void()> on_writable;
    std::vector<std::uint8_t> held;
    bool stopped = false;
  };
  static bool send_or_keep(const std::shared_ptr<State>& state, std::span<const std::uint8_t> datagram);

  boost::asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

// A source with nothing to send: acknowledgements, control frames and closes only.
class NoStreams final : public StreamSource {
 public:
  Piece next() override { return {}; }
  void wrote(std::size_t) override {}
  void blocked() override {}
};

}  // namespace scanner::quic
