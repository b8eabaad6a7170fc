/*
 * Decides how each connection goes wrong and logs one JSON line about it. A deck shared by the
 * connections deals each a fault and a length. Until the deadline next() has nothing of its own to
 * send; then plan() queues the steps of the fault and next() hands them out in order. Updates that
 * pass through sequence() get a numbered row, and the first, last and at-fault numbers go into the
 * log line. finish() writes that line once, from whichever of its callers comes first.
 */
#include "chaos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include "base/wire.hpp"
#include "encode.hpp"
#include "json_out.hpp"
#include "ws_frames.hpp"

namespace sim {
namespace {

using Kind = Outgoing::Kind;

// Dealt for both ws and wss. No fault is listed twice, so one pass through the deck plays each of
// them once.
constexpr std::array WS_FAULTS = {
    Fault::None,
    Fault::CloseReason,
    Fault::Close,
    Fault::CloseHeld,
    Fault::Fin,
    Fault::Reset,
    Fault::Masked,
    Fault::Rsv,
    Fault::Opcode,
    Fault::LongControl,
    Fault::BadUtf8,
    Fault::Stall,
    Fault::OversizeMessage,
    Fault::OversizeFrame,
    Fault::HandshakeStall,
    Fault::Refused,
    Fault::DeadPath,
};
// BadUtf8 and OversizeMessage are in both lists but play out differently, so plan() asks for the
// transport.
constexpr std::array QUIC_FAULTS = {
    Fault::None,
    Fault::Close,
    Fault::Silence,
    Fault::ResetFlood,
    Fault::HeldStreams,
    Fault::StuckStream,
    Fault::FloodReplacement,
    Fault::BadUtf8,
    Fault::OversizeMessage,
    Fault::Refused,
};

// The market goes on this long after a fault the connection survives, before the sim ends it.
constexpr std::chrono::milliseconds TAIL{2000};
// Long enough that everything written before the path dies has been acknowledged.
constexpr std::chrono::milliseconds QUIET_BEFORE_DEAD_PATH{300};
// Past the client's replacement after 100,000 streams on one connection, and past the stream
// credit it still has out then: the flood runs into the drain, and the client ends it.
constexpr std::uint64_t FLOOD_MESSAGES = 100'500;
constexpr std::uint64_t RESET_FLOOD_STREAMS = 2000;
constexpr std::size_t HELD_STREAMS = 3;
// Over the WebSocket message limit, in frames under the frame limit.
constexpr std::size_t OVERSIZE_MESSAGE = scanner::wire::WS_MESSAGE_LIMIT + 1;
constexpr std::size_t OVERSIZE_FRAMES = 5;
// Strictly less, so that a share rounded up to the next byte still fits the frame limit and only
// the whole message is too long.
static_assert(OVERSIZE_MESSAGE / OVERSIZE_FRAMES < scanner::wire::WS_FRAME_LIMIT);
// One byte past the limit is the smallest size that breaks the rule.
constexpr std::uint64_t OVERSIZE_FRAME = scanner::wire::WS_FRAME_LIMIT + 1;
constexpr std::uint32_t OVERSIZE_QUIC_FRAME = scanner::wire::QUIC_FRAME_LIMIT + 1;

// The connection's id in "vol", the message's number on it in "tc".
std::string seq_row(std::uint64_t connection, std::uint64_t seq) {
  std::string row = R"({"sym":"SEQ","last":1,"vol":)";
  json::append_integer(row, static_cast<std::int64_t>(connection));
  row += R"(,"hod":1,"hodc":0,"dvol":100,"tc":)";
  json::append_integer(row, static_cast<std::int64_t>(seq));
  return row + R"(,"vpm":1})";
}

// The symbol is inserted without escaping, so pass plain names, such as HELD1 or STUCK.
std::string one_row_update(std::string_view sym) {
  return std::string(R"({"type":"update","symbols":[{"sym":")") + std::string(sym) +
         R"(","last":1,"vol":100,"hod":1,"hodc":0,"dvol":100,"tc":1,"vpm":1}]})";
}

}  // namespace

// Besides going into the log, these names are what plan() passes to violation_frame, so a renamed
// frame fault must be renamed there too.
std::string_view fault_name(Fault fault) {
  switch (fault) {
    case Fault::None:
      return "none";
    case Fault::CloseReason:
      return "close-reason";
    case Fault::Close:
      return "close";
    case Fault::CloseHeld:
      return "close-held";
    case Fault::Fin:
      return "fin";
    case Fault::Reset:
      return "rst";
    case Fault::Masked:
      return "masked";
    case Fault::Rsv:
      return "rsv";
    case Fault::Opcode:
      return "opcode";
    case Fault::LongControl:
      return "long-control";
    case Fault::BadUtf8:
      return "bad-utf8";
    case Fault::OversizeMessage:
      return "oversize-message";
    case Fault::OversizeFrame:
      return "oversize-frame";
    case Fault::Stall:
      return "stall";
    case Fault::HandshakeStall:
      return "handshake-stall";
    case Fault::Refused:
      return "refused";
    case Fault::DeadPath:
      return "dead-path";
    case Fault::ResetFlood:
      return "reset-flood";
    case Fault::HeldStreams:
      return "held-streams";
    case Fault::StuckStream:
      return "stuck-stream";
    case Fault::FloodReplacement:
      return "flood-replacement";
    case Fault::Silence:
      return "silence";
  }
  return "?";
}

std::string_view transport_name(ChaosTransport transport) {
  switch (transport) {
    case ChaosTransport::Ws:
      return "ws";
    case ChaosTransport::Wss:
      return "wss";
    case ChaosTransport::Quic:
      return "quic";
  }
  return "?";
}

// The span views an array with static storage, so it stays valid for as long as the caller likes.
std::span<const Fault> faults_for(ChaosTransport transport) {
  if (transport == ChaosTransport::Quic) return QUIC_FAULTS;
  return WS_FAULTS;
}

// Tripling the seed leaves room for the transport's number: with seed 7, a transport of value 1
// draws from 22 and one of value 2 from 23, so one seed gives them different orders.
ChaosDeck::ChaosDeck(ChaosTransport transport, std::uint64_t seed, double mean_seconds)
    : transport_(transport),
      mean_seconds_(mean_seconds),
      rng_(seed * 3 + static_cast<std::uint64_t>(transport)) {}

ChaosDeck::Deal ChaosDeck::deal() {
  // Connections share the deck, the random generator and the counter, so a whole deal happens
  // under the lock.
  std::lock_guard lock(mutex_);
  // Cards are not put back: every fault of the transport comes up once before the deck is refilled
  // and shuffled again.
  if (deck_.empty()) {
    const auto all = faults_for(transport_);
    deck_.assign(all.begin(), all.end());
    std::shuffle(deck_.begin(), deck_.end(), rng_);
  }
  const Fault fault = deck_.back();
  deck_.pop_back();
  // Exponential lengths, as a real feed's connections end at any moment; never under half a
  // second, so that the snapshot is out first, nor over five means.
  std::exponential_distribution<double> length(1.0 / mean_seconds_);
  // With a mean of 10 s the length is held between 0.5 and 50 s. With a mean of 0.05 s five means
  // are only 0.25 s, and the inner max lifts the upper bound to 0.5, since clamp needs its bounds
  // in order.
  const double seconds = std::clamp(length(rng_), 0.5, std::max(0.5, 5 * mean_seconds_));
  return {++dealt_, fault, std::chrono::milliseconds(std::llround(seconds * 1000))};
}

// The deal is drawn through the member, because the parameter has been moved from by then. This
// relies on deck_ being declared before deal_.
ChaosConnection::ChaosConnection(std::shared_ptr<ChaosDeck> deck)
    : deck_(std::move(deck)), deal_(deck_->deal()), start_ms_(wall_ms()) {
  // A connection without a fault lives three times its length: dealt 4 s, it is closed after 12 s,
  // while the log still gives 4000 as length_ms.
  deadline_ = Clock::now() + (deal_.fault == Fault::None ? 3 * deal_.length : deal_.length);
}

// Does nothing if the line is already logged. Otherwise the client is named as the one who ended
// it, unless an item marked AfterWrite had been handed out.
ChaosConnection::~ChaosConnection() {
  // A fault that ends once written may never finish writing: the client went first, as meant.
  finish(end_after_write_);
}

Opening ChaosConnection::opening() const {
  // These two faults happen before any feed, so plan() has no steps for them.
  if (deal_.fault == Fault::HandshakeStall) return Opening::StallThenDrop;
  if (deal_.fault == Fault::Refused) return Opening::Refuse;
  return Opening::Feed;
}

std::chrono::milliseconds ChaosConnection::handshake_stall() const {
  return deal_.fault == Fault::HandshakeStall ? deal_.length : std::chrono::milliseconds{0};
}

void ChaosConnection::set_client(std::string client) {
  client_ = std::move(client);
  // finish() stays silent until this is set, so a connection that got neither here nor to
  // opening_done() leaves no line.
  seen_ = true;
}

// Ends a connection whose fault was the opening itself. The fault is stamped before finish(),
// which reads the stamp.
void ChaosConnection::opening_done() {
  seen_ = true;
  stamp_fault();
  finish(true);
}

std::int64_t ChaosConnection::wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void ChaosConnection::stamp_fault() {
  // The first stamp counts. A Flood step stays at the front of the queue for many calls of next(),
  // and each of them comes here; without this check the fault would seem to move along with the
  // flood.
  if (fault_ms_) return;
  fault_ms_ = wall_ms();
  // Taken before the faulty item gets a number, so this is the last update numbered ahead of the
  // fault, or null if there was none.
  seq_at_fault_ = last_seq_;
}

// Runs once, on the first next() at or past the deadline. In each step, `fault` marks where the
// fault time is stamped, and `end` says when the log line is written: AtOnce as the item is handed
// out, AfterWrite at the following before_next() or in the destructor, No when a later step sees
// to it.
void ChaosConnection::plan() {
  planning_done_ = true;
  const auto send = [this](Outgoing item, bool fault, End end) {
    Planned p;
    p.item = std::move(item);
    p.fault = fault;
    p.end = end;
    planned_.push_back(std::move(p));
  };
  const auto market = [this](std::chrono::milliseconds time) {
    Planned p;
    p.type = Planned::Type::Market;
    p.time = time;
    planned_.push_back(std::move(p));
  };
  // For faults that should cost one stream and not the connection: the market runs for another 2
  // s, and then the sim closes.
  const auto close_after_tail = [&] {
    market(TAIL);
    send({Kind::Close, {}, {}}, false, End::AtOnce);
  };
  // For violations that the client must answer by ending the connection. The sim only stalls
  // afterwards and sends no Close of its own.
  const auto fails_the_connection = [&](Outgoing item, End end) {
    send(std::move(item), true, end);
    send({Kind::Stall, {}, {}}, false, End::No);  // the client closes
  };
  const bool quic = deck_->transport() == ChaosTransport::Quic;
  switch (deal_.fault) {
    case Fault::None:
    case Fault::Close:
    case Fault::CloseHeld:
      // Even without a fault this Close is stamped, so the log line of such a connection has a
      // fault_ms as well.
      send({Kind::Close, {}, {}}, true, End::AtOnce);
      break;
    case Fault::CloseReason:
      send({Kind::Close, "chaos", {}}, true, End::AtOnce);
      break;
    case Fault::Fin:
    case Fault::Silence:  // QUIC: the connection is forgotten without a word
      send({Kind::Drop, {}, {}}, true, End::AtOnce);
      break;
    case Fault::Reset:
      send({Kind::Reset, {}, {}}, true, End::AtOnce);
      break;
    case Fault::Masked:
    case Fault::Rsv:
    case Fault::Opcode:
    case Fault::LongControl:
      // The result is dereferenced unchecked, so violation_frame must know the names of all four
      // faults above.
      fails_the_connection({Kind::RawFrame, *violation_frame(fault_name(deal_.fault), "chaos"), {}},
                           End::AtOnce);
      break;
    case Fault::BadUtf8:
      if (quic) {
        send({Kind::RawStream, encode::frame(encode::INVALID_UTF8), {}}, true, End::No);
        close_after_tail();
      } else {
        fails_the_connection({Kind::Text, std::string(encode::INVALID_UTF8), {}}, End::AfterWrite);
      }
      break;
    case Fault::OversizeMessage:
      if (quic) {
        std::string announced;
        scanner::wire::append_quic_frame_prefix(announced, OVERSIZE_QUIC_FRAME);
        // The prefix announces one byte more than the limit, but only two bytes follow: the
        // announced length alone has to get the stream refused.
        send({Kind::RawStream, announced + "{}", {}}, true, End::No);
        close_after_tail();
      } else {
        Outgoing item{Kind::Text, json::blob(OVERSIZE_MESSAGE), {}};
        // Splitting the text into five frames keeps each under the frame limit, so it is the
        // message limit that gets tested.
        item.frames = OVERSIZE_FRAMES;
        fails_the_connection(std::move(item), End::AfterWrite);
      }
      break;
    case Fault::OversizeFrame:
      // Only the header goes out, with no payload behind it.
      fails_the_connection({Kind::RawFrame, frame_header(WsOpcode::Text, OVERSIZE_FRAME), {}}, End::AtOnce);
      break;
    case Fault::Stall: {
      Planned idle;
      idle.type = Planned::Type::Idle;
      // The dealt length is used twice: dealt 4 s, the connection has 4 s of market, then 4 s of
      // silence, then a Close. The fault is stamped as the silence begins.
      idle.time = deal_.length;
      idle.fault = true;
      planned_.push_back(std::move(idle));
      send({Kind::Close, {}, {}}, false, End::AtOnce);
      break;
    }
    case Fault::DeadPath: {
      Planned quiet;
      quiet.type = Planned::Type::Idle;
      quiet.time = QUIET_BEFORE_DEAD_PATH;
      // Not marked as the fault, so the stamp falls on the DeadPath item and not on the quiet
      // before it.
      planned_.push_back(std::move(quiet));
      send({Kind::DeadPath, {}, {}}, true, End::AtOnce);
      break;
    }
    case Fault::ResetFlood: {
      Outgoing flood{Kind::ResetFlood, {}, {}};
      // A single item carries the whole count, unlike the Flood step, which next() turns into one
      // message per call.
      flood.count = RESET_FLOOD_STREAMS;
      send(std::move(flood), true, End::No);
      close_after_tail();
      break;
    }
    case Fault::HeldStreams:
      // Only the first held stream is marked as the fault; the others follow in the same burst.
      for (std::size_t n = 1; n <= HELD_STREAMS; ++n) {
        send({Kind::HoldStream, encode::frame(one_row_update("HELD" + std::to_string(n))), {}}, n == 1,
             End::No);
      }
      close_after_tail();
      break;
    case Fault::StuckStream: {
      // The stream stops inside its length prefix; the market goes on behind it, then it ends.
      const std::string whole = encode::frame(one_row_update("STUCK"));
      // Two of the prefix's four bytes go out. The rest follows after 1 s of market, and the Close
      // comes 2 s after that.
      send({Kind::HoldStream, whole.substr(0, 2), {}}, true, End::No);
      market(TAIL / 2);
      send({Kind::FinishHeld, whole.substr(2), {}}, false, End::No);
      close_after_tail();
      break;
    }
    case Fault::FloodReplacement: {
      Planned flood;
      flood.type = Planned::Type::Flood;
      flood.count = FLOOD_MESSAGES;
      flood.fault = true;
      planned_.push_back(std::move(flood));
      close_after_tail();
      break;
    }
    case Fault::HandshakeStall:
    case Fault::Refused:
      break;  // played before the feed (opening)
  }
}

// Returns either an item to send now, or no item and the time until which the chaos has nothing to
// add. Steps leave the queue only when they are used up, so a Market or Flood step is met again on
// later calls.
ChaosConnection::Step ChaosConnection::next(Clock::time_point now) {
  if (!planning_done_) {
    if (now < deadline_) return {std::nullopt, deadline_};
    plan();
  }
  while (!planned_.empty()) {
    Planned& p = planned_.front();
    if (p.fault) stamp_fault();
    switch (p.type) {
      case Planned::Type::Send: {
        // `p` refers to the front of the queue, so whatever is still needed must be taken out
        // before pop_front() destroys it.
        Outgoing item = std::move(p.item);
        const End end = p.end;
        planned_.pop_front();
        if (end == End::AtOnce) finish(true);
        if (end == End::AfterWrite) end_after_write_ = true;
        return {std::move(item), now};
      }
      case Planned::Type::Idle: {
        Outgoing sleep{Kind::Sleep, {}, p.time};
        planned_.pop_front();
        return {std::move(sleep), now};
      }
      case Planned::Type::Market:
        // The clock starts when the step is reached and not when it was planned, so slow writes
        // before it do not shorten it. The reset below lets a later Market step, as in
        // StuckStream, start its own.
        if (!market_until_) market_until_ = now + p.time;
        if (now < *market_until_) return {std::nullopt, *market_until_};
        market_until_.reset();
        planned_.pop_front();
        continue;
      case Planned::Type::Flood:
        if (p.count > 0) {
          --p.count;
          // The list is empty because sequence() adds the numbered row, which makes each flood
          // message an update with its own number.
          return {Outgoing{Kind::Text, sequence(R"({"type":"update","symbols":[]})"), {}}, now};
        }
        planned_.pop_front();
        continue;
    }
  }
  // With the plan used up there is nothing left to send, so every further call stalls.
  return {Outgoing{Kind::Stall, {}, {}}, now};
}

// Belongs ahead of taking the next item. Getting here means the previous one was written, so an
// AfterWrite fault can be logged now, and unsend_last() can no longer take that item back.
void ChaosConnection::before_next() {
  last_was_sequenced_ = false;
  if (end_after_write_) finish(true);
}

std::string ChaosConnection::sequence(std::string update) {
  // Numbers start at 1 on each connection and rise by one per update.
  const std::uint64_t seq = last_seq_.value_or(0) + 1;
  if (!first_seq_) first_seq_ = seq;
  last_seq_ = seq;
  last_was_sequenced_ = true;
  // Every update ends in "]}"; the row goes last in its list.
  const std::size_t at = update.size() - 2;
  // `at` is the place of the closing bracket. In {"type":"update","symbols":[]} the character
  // before it is the opening bracket, so the row goes in bare; after an existing row it needs a
  // comma in front.
  const bool empty_list = update[at - 1] == '[';
  std::string row = seq_row(deal_.id, seq);
  if (!empty_list) row.insert(row.begin(), ',');
  update.insert(at, row);
  return update;
}

// Takes back the number of an update that did not go out, so that the next one reuses it and the
// sequence has no gap. After 1 to 3 the last becomes 2; if only 1 was given, both ends return to
// null. A second call in a row does nothing.
void ChaosConnection::unsend_last() {
  if (!last_was_sequenced_) return;
  last_was_sequenced_ = false;
  if (sent_ > 0) --sent_;
  if (last_seq_ && first_seq_ && *last_seq_ > *first_seq_) {
    --*last_seq_;
  } else {
    first_seq_.reset();
    last_seq_.reset();
  }
}

void ChaosConnection::finish(bool by_sim) {
  // The first call decides ended_by: once the sim has logged its own ending, the destructor's call
  // adds nothing.
  if (logged_ || !seen_) return;
  logged_ = true;
  std::string line = R"({"chaos":"connection","transport":")";
  line += transport_name(deck_->transport());
  line += R"(","id":)";
  json::append_integer(line, static_cast<std::int64_t>(deal_.id));
  line += R"(,"client":)";
  // The client's text comes from outside this class and is written through append_string, while
  // the fault and transport names are fixed words that need no escaping.
  json::append_string(line, client_);
  line += R"(,"fault":")";
  line += fault_name(deal_.fault);
  line += R"(","ended_by":")";
  line += by_sim ? "sim" : "client";
  line += R"(","length_ms":)";
  json::append_integer(line, deal_.length.count());
  line += R"(,"start_ms":)";
  json::append_integer(line, start_ms_);
  // Writes null for a value that was never set, so the keys are the same on every line. A refused
  // connection, for example, has null for all three sequence numbers.
  const auto optional = [&line](std::string_view key, auto value) {
    line += ",\"";
    line += key;
    line += "\":";
    if (value) {
      json::append_integer(line, static_cast<std::int64_t>(*value));
    } else {
      line += "null";
    }
  };
  optional("fault_ms", fault_ms_);
  line += R"(,"end_ms":)";
  json::append_integer(line, wall_ms());
  line += R"(,"sent":)";
  json::append_integer(line, static_cast<std::int64_t>(sent_));
  optional("seq_first", first_seq_);
  optional("seq_last", last_seq_);
  optional("seq_at_fault", seq_at_fault_);
  line += "}\n";
  // One write per line: both worker threads log, and standard output is synchronised per call.
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cout.flush();
}

}  // namespace sim
