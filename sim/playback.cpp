/*
 * Decides, one call at a time, what a connection sends next. next() asks next_item(), which tries
 * the count-based faults first and then takes an item from the script or the generated market.
 * Waiting is itself an item: a Sleep is returned and the server calls again afterwards, so nothing
 * here blocks for time. The state belongs to one connection, while options, market and script are
 * shared.
 */
#include "playback.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "encode.hpp"
#include "json_out.hpp"
#include "ws_frames.hpp"

namespace sim {
namespace {

using Kind = Outgoing::Kind;

// Leaves frames at 1; feed_text() is the one that splits by size.
Outgoing text(std::string payload) {
  return {Kind::Text, std::move(payload), {}};
}

}  // namespace

Playback::Playback(std::shared_ptr<const Options> options, std::shared_ptr<Market> market,
                   std::shared_ptr<const Script> script, std::shared_ptr<ChaosDeck> chaos)
    : options_(std::move(options)), market_(std::move(market)), script_(std::move(script)) {
  if (chaos) chaos_ = std::make_unique<ChaosConnection>(std::move(chaos));
}

// finished_ is set by the item that ends the feed, so that item goes out once and later calls get
// Stall. A new kind that ends a connection must join the cases below.
Outgoing Playback::next() {
  if (chaos_) chaos_->before_next();
  if (finished_) return {Kind::Stall, {}, {}};
  Outgoing item = next_item();
  switch (item.kind) {
    case Kind::Close:
    case Kind::Drop:
    case Kind::Stall:
    case Kind::Reset:
    case Kind::DeadPath:
      finished_ = true;
      break;
    default:
      break;
  }
  return item;
}

std::chrono::milliseconds Playback::handshake_stall() const {
  return chaos_ ? chaos_->handshake_stall() : options_->handshake_stall;
}

Opening Playback::opening() const {
  return chaos_ ? chaos_->opening() : Opening::Feed;
}

void Playback::set_client(std::string client) {
  if (chaos_) chaos_->set_client(std::move(client));
}

void Playback::opening_done() {
  if (chaos_) chaos_->opening_done();
}

void Playback::unsend_last() {
  if (chaos_) chaos_->unsend_last();
}

// Searches the whole script because the marker counts wherever it stands, even on the last line;
// next_scripted() skips it.
bool Playback::hold_tcp() const {
  if (chaos_ && chaos_->fault() == Fault::CloseHeld) return true;
  if (options_->hold_tcp) return true;
  return script_ && std::any_of(script_->begin(), script_->end(),
                                [](const Outgoing& item) { return item.kind == Kind::HoldTcp; });
}

// Tests use >= since a fault message raises sent_ too. With the UTF-8 and oversize faults both set
// to 2, messages 1 and 2 are feed, 3 is the invalid text and 4 the oversized one.
Outgoing Playback::next_item() {
  const Options& o = *options_;
  if (o.close_after && sent_ >= *o.close_after) return {Kind::Close, o.close_reason.value_or(""), {}};
  if (o.drop_after && sent_ >= *o.drop_after) return {Kind::Drop, {}, {}};
  const Kind data_kind = o.binary ? Kind::Binary : Kind::Text;
  if (o.invalid_utf8_after && !invalid_sent_ && sent_ >= *o.invalid_utf8_after) {
    invalid_sent_ = true;
    ++sent_;
    return {data_kind, std::string(encode::INVALID_UTF8), {}};
  }
  if (o.oversize_after && !oversize_sent_ && sent_ >= *o.oversize_after) {
    oversize_sent_ = true;
    ++sent_;
    return {data_kind, json::blob(o.oversize_bytes), {}};
  }
  if (o.violation_after && !violation_sent_ && sent_ >= *o.violation_after) {
    violation_sent_ = true;
    ++sent_;
    return {Kind::RawFrame, violation_frame(o.violation, "violation").value_or(""), {}};
  }
  Outgoing item = script_ ? next_scripted() : next_generated();
  if (item.kind == Kind::Text && o.binary) item.kind = Kind::Binary;
  // The feed's JSON ping is a Text and counts; a WebSocket Ping or a Sleep does not.
  if (item.kind == Kind::Text || item.kind == Kind::Binary) {
    ++sent_;
    if (chaos_) chaos_->count_sent();
  }
  return item;
}

Outgoing Playback::end_of_feed() const {
  if (options_->script_end == ScriptEnd::Close) return {Kind::Close, {}, {}};
  return {Kind::Stall, {}, {}};
}

Outgoing Playback::next_scripted() {
  while (script_index_ < script_->size() && (*script_)[script_index_].kind == Kind::HoldTcp) ++script_index_;
  if (script_index_ >= script_->size()) return end_of_feed();
  Outgoing item = (*script_)[script_index_++];
  if (item.kind == Kind::Sleep) {
    // At speed 3, three pauses of 100 ms are due at 33, 67 and 100 ms in total, so they play as
    // 33, 34 and 33.
    script_written_ += item.sleep;
    const auto due = std::chrono::milliseconds(
        std::llround(static_cast<double>(script_written_.count()) / options_->speed));
    item.sleep = std::max(due - script_played_, std::chrono::milliseconds{0});
    script_played_ += item.sleep;
  }
  return item;
}

Outgoing Playback::next_generated() {
  const Options& o = *options_;
  const auto now = Clock::now();
  const auto interval = [](double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  };
  switch (stage_) {
    case Stage::Snapshot:
      stage_ = Stage::AfterHours;
      return feed_text(market_->snapshot_text());
    case Stage::AfterHours:
      stage_ = Stage::Streaming;
      next_update_ = now;
      next_ping_ = now + interval(o.ping_every);
      next_afterhours_ = now + interval(o.afterhours_every);
      return text(market_->afterhours_text());
    case Stage::Streaming:
      break;
  }
  if (o.updates && updates_sent_ >= *o.updates) return end_of_feed();

  std::optional<Clock::time_point> market_until;
  if (chaos_) {
    // Chaos may supply the item itself; otherwise its time limit shortens the sleep below, so that
    // it is asked again in time.
    auto step = chaos_->next(now);
    if (step.item) return std::move(*step.item);
    market_until = step.market_until;
  }
  const bool pings = o.ping_every > 0;
  const bool lists = o.afterhours_every > 0;
  auto due = next_update_;
  if (pings) due = std::min(due, next_ping_);
  if (lists) due = std::min(due, next_afterhours_);
  if (market_until) due = std::min(due, *market_until);
  if (due > now) {
    // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give sleeps of zero and a
    // busy loop.
    return {Kind::Sleep, {}, std::chrono::ceil<std::chrono::milliseconds>(due - now)};
  }
  if (pings && next_ping_ <= now) {
    // Missed pings are not made up one by one. With a 10 s interval, a ping due at 10 s but played
    // at 45 s is followed by one at once, then one at 55 s.
    next_ping_ = std::max(next_ping_ + interval(o.ping_every), now);
    return text(R"({"type":"ping"})");
  }
  if (lists && next_afterhours_ <= now) {
    next_afterhours_ = std::max(next_afterhours_ + interval(o.afterhours_every), now);
    return text(market_->afterhours_text());
  }
  ++updates_sent_;
  // At rate 0 next_update_ stays in the past, so no Sleep is returned.
  if (o.rate > 0) {
    // Keep the average rate, but after a long stall of the reader do not burst more than a
    // second's worth of catching up.
    next_update_ = std::max(next_update_ + interval(1.0 / o.rate), now - std::chrono::seconds(1));
  }
  std::string update = market_->update_text(o.rows_per_update);
  if (chaos_) update = chaos_->sequence(std::move(update));
  return text(std::move(update));
}

}  // namespace sim
