#pragma once
// What one connection plays, item by item, whatever the transport: the script or the
// generated market, with the fault options applied on top.

#include <chrono>
#include <cstdint>
#include <memory>

#include "chaos.hpp"
#include "market.hpp"
#include "options.hpp"
#include "outgoing.hpp"
#include "script.hpp"

namespace sim {

class Playback {
 public:
  // script null: play the market. market may be null when a script is given. With a chaos
  // deck the market's updates are numbered and the connection ends by the fault it deals.
  Playback(std::shared_ptr<const Options> options, std::shared_ptr<Market> market,
           std::shared_ptr<const Script> script, std::shared_ptr<ChaosDeck> chaos = nullptr);

  // The next item to send. Sleep items ask the server to wait before asking again. After a
  // Close, Drop or Stall nothing more is played: every later call returns Stall.
  Outgoing next();

  // WebSocket: the sim never closes TCP first on this connection (--hold-tcp or #!holdtcp).
  bool hold_tcp() const;

  // What happens before the feed: a stall before any handshake (--handshake-stall, or a
  // chaos fault that then drops the connection), or a refused handshake.
  std::chrono::milliseconds handshake_stall() const;
  Opening opening() const;
  // Chaos: who connected (the api_key it gave), and that its opening fault is done.
  void set_client(std::string client);
  void opening_done();
  // The last item handed out never went out: the connection ended before it could.
  void unsend_last();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Stage { Snapshot, AfterHours, Streaming };

  Outgoing next_item();
  Outgoing next_scripted();
  Outgoing next_generated();
  Outgoing end_of_feed() const;

  std::shared_ptr<const Options> options_;
  std::shared_ptr<Market> market_;
  std::shared_ptr<const Script> script_;
  std::unique_ptr<ChaosConnection> chaos_;

  bool finished_ = false;
  std::uint64_t sent_ = 0;  // feed messages (text or binary) so far
  bool invalid_sent_ = false;
  bool oversize_sent_ = false;
  bool violation_sent_ = false;

  std::size_t script_index_ = 0;
  // Pauses as written so far, and as played so far: each played pause is what brings the
  // played total to written/speed, so rounding to milliseconds never adds up over a long
  // recording.
  std::chrono::milliseconds script_written_{0};
  std::chrono::milliseconds script_played_{0};

  Stage stage_ = Stage::Snapshot;
  std::uint64_t updates_sent_ = 0;
  Clock::time_point next_update_;
  Clock::time_point next_ping_;
  Clock::time_point next_afterhours_;
};

// Makes the Playback of each new connection; shared by all servers.
class PlaybackFactory {
 public:
  PlaybackFactory(std::shared_ptr<const Options> options, std::shared_ptr<Market> market,
                  std::shared_ptr<const Script> script, std::shared_ptr<ChaosDeck> chaos = nullptr)
      : options_(std::move(options)),
        market_(std::move(market)),
        script_(std::move(script)),
        chaos_(std::move(chaos)) {}

  Playback make() const { return Playback(options_, market_, script_, chaos_); }
  const Options& options() const { return *options_; }

 private:
  std::shared_ptr<const Options> options_;
  std::shared_ptr<Market> market_;
  std::shared_ptr<const Script> script_;
  std::shared_ptr<ChaosDeck> chaos_;
};

}  // namespace sim
