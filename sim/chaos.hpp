#pragma once
// Chaos mode: every connection plays the generated market with a sequence number in each update
// (a row of the symbol SEQ: the connection's id in "vol", the number from 1 in "tc"), and after a drawn time
// ends by one fault that applies to its transport, or by none. Each connection is logged as one JSON line on
// standard output once the sim has ended it (or the client has).

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outgoing.hpp"

namespace sim {

enum class ChaosTransport { Ws, Wss, Quic };

enum class Fault {
  None,  // a clean long run, ended by the usual Close
  CloseReason,
  Close,
  CloseHeld,
  Fin,
  Reset,
  Masked,
  Rsv,
  Opcode,
  LongControl,
  BadUtf8,
  OversizeMessage,
  OversizeFrame,
  Stall,
  HandshakeStall,
  Refused,
  DeadPath,
  ResetFlood,
  HeldStreams,
  StuckStream,
  FloodReplacement,
  Silence,
};

std::string_view fault_name(Fault fault);
std::string_view transport_name(ChaosTransport transport);
// The faults a connection over this transport can end by, None included.
std::span<const Fault> faults_for(ChaosTransport transport);

// What the server does before the feed of a chaos connection.
enum class Opening { Feed, StallThenDrop, Refuse };

// One per server: the faults are dealt from a shuffled deck that holds each of the transport's
// faults once, so that every kind comes up once per round; connections are numbered from 1.
class ChaosDeck {
 public:
  ChaosDeck(ChaosTransport transport, std::uint64_t seed, double mean_seconds);

  struct Deal {
    std::uint64_t id;
    Fault fault;
    std::chrono::milliseconds length;  // how long the market plays before the fault
  };
  Deal deal();
  ChaosTransport transport() const { return transport_; }

 private:
  ChaosTransport transport_;
  double mean_seconds_;
  std::mutex mutex_;
  std::mt19937_64 rng_;
  std::vector<Fault> deck_;
  std::uint64_t dealt_ = 0;
};

// The chaos part of one connection's playback: when the fault comes, the items it is played
// with, and the record that is logged at the end.
class ChaosConnection {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ChaosConnection(std::shared_ptr<ChaosDeck> deck);
  ~ChaosConnection();
  ChaosConnection(const ChaosConnection&) = delete;
  ChaosConnection& operator=(const ChaosConnection&) = delete;

  Fault fault() const { return deal_.fault; }
  Opening opening() const;
  std::chrono::milliseconds handshake_stall() const;
  void set_client(std::string client);
  // The opening fault (handshake stall, refusal) is done: the connection is over.
  void opening_done();

  // What is due at `now`: an item of the fault, or nothing, with the time until which the
  // market plays on as usual.
  struct Step {
    std::optional<Outgoing> item;
    Clock::time_point market_until;
  };
  Step next(Clock::time_point now);
  // Called before every item the playback hands out: a fault that ends once written is over.
  void before_next();

  // An update text with the sequence row added; counts it as sent.
  std::string sequence(std::string update);
  void count_sent() { ++sent_; }
  // The last item handed out never went out (the connection ended first).
  void unsend_last();

 private:
  enum class End { No, AtOnce, AfterWrite };
  struct Planned {
    enum class Type { Send, Market, Idle, Flood };
    Type type = Type::Send;
    Outgoing item;
    std::chrono::milliseconds time{0};
    std::uint64_t count = 0;
    bool fault = false;  // the first item of the fault itself: its time is logged
    End end = End::No;
  };

  void plan();
  void stamp_fault();
  void finish(bool by_sim);
  static std::int64_t wall_ms();

  std::shared_ptr<ChaosDeck> deck_;
  ChaosDeck::Deal deal_;
  Clock::time_point deadline_;
  std::deque<Planned> planned_;
  bool planning_done_ = false;
  std::optional<Clock::time_point> market_until_;

  std::string client_;
  bool seen_ = false;  // a client spoke to it: worth a record
  bool logged_ = false;
  bool end_after_write_ = false;
  bool last_was_sequenced_ = false;
  std::int64_t start_ms_;
  std::optional<std::int64_t> fault_ms_;
  std::uint64_t sent_ = 0;
  std::optional<std::uint64_t> first_seq_;
  std::optional<std::uint64_t> last_seq_;
  std::optional<std::uint64_t> seq_at_fault_;
};

}  // namespace sim
