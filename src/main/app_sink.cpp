#include "main/app_sink.hpp"

#include "base/memory.hpp"

namespace scanner {

namespace {

// A very large text (a big snapshot) needs blocks of tens of megabytes for a moment: the
// parser's buffers and the decoded rows.
constexpr std::size_t LARGE_TEXT = std::size_t{8} << 20;

void apply_text(const SharedApp& app, std::string_view text) {
  if (text.size() > LARGE_TEXT) memory::keep_large_blocks_in_own_mappings();
  apply_ws_message(app, text);
  // What is left freed in the heap after a large text is handed back too, once, after the lock.
  if (text.size() > LARGE_TEXT) memory::give_back_freed_memory();
}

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
  return {[app](std::string_view text) { apply_text(app, text); },
          [app](bool connected) { set_connected(app, connected); }, [app] { return before_next_read(*app); }};
}

}  // namespace scanner
