#include "main/app_sink.hpp"

namespace scanner {

namespace {

// How long before the loop's read the feed's gathered texts should be in: a woken worker is
// usually applying them within a millisecond, and one that misses the read waits one more
// wait.
constexpr std::chrono::milliseconds READ_LEAD{5};

// Just before the loop's next read: the end of its current wait, or, when that is (nearly) past
// and the loop is drawing, the end of the wait after it. Nothing when the loop has not told, or
// has not come back for longer than that (a frame or the terminal holds it up).
std::optional<std::chrono::steady_clock::time_point> before_next_read(const SharedState& shared) {
  const auto reads = shared.reads();
  if (!reads) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  auto until = reads->next - READ_LEAD;
  if (until <= now) until += reads->every;
  if (until <= now) return std::nullopt;
  return until;
}

}  // namespace

feed::FeedSink app_sink(SharedApp app) {
  return {[app](std::string_view text) { apply_ws_message(app, text); },
          [app](bool connected) { set_connected(app, connected); }, [app] { return before_next_read(*app); }};
}

}  // namespace scanner
