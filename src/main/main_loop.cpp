#include "main/main_loop.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <variant>

#include "base/memory.hpp"
#include "state/keys.hpp"
#include "ui/layout.hpp"
#include "ui/screen.hpp"

namespace scanner {

namespace {

// Building the indexes of a board this large sorts it in temporaries of a few megabytes each,
// which the heap keeps resident unless handed back.
constexpr std::size_t LARGE_BOARD = 10'000;

}  // namespace

std::size_t visible_rows(std::optional<term::Size> size) {
  if (!size) return 20;
  return table_lines(size->height);
}

void run_loop(term::Terminal& terminal, term::Input& input, const SharedApp& shared) {
  Screen screen(shared);
  const std::function<void(term::Buffer&)> step = [&screen](term::Buffer& buf) { screen.draw(buf); };
  const std::function<bool()> unchanged = [&screen] { return screen.unchanged(); };
  using Clock = std::chrono::steady_clock;
  auto turn_start = Clock::now();
  for (;;) {
    // The key handler's page comes from the size the frame was drawn at: one reading a turn.
    const std::size_t page = visible_rows(terminal.draw(step, unchanged));
    // Handed back with the lock released, so that the feed goes on applying meanwhile.
    if (screen.take_rebuilt_rows() >= LARGE_BOARD) memory::give_back_freed_memory();
    // The feed lets a steady stream gather until just before this wait ends; a turn without
    // events reads the App again a wait and a frame like this one later.
    const auto wait_start = Clock::now();
    shared->will_read({wait_start + EVENT_WAIT, EVENT_WAIT + (wait_start - turn_start)});
    const auto event = input.next(EVENT_WAIT);
    turn_start = Clock::now();
    if (!event) continue;
    // Mouse, focus, paste and resize events only cause the next frame.
    const auto* key = std::get_if<term::KeyEvent>(&*event);
    if (!key) continue;
    bool quit = false;
    {
      std::lock_guard lock(shared->mutex);
      quit = handle_key(*key, shared->app, page);
    }
    if (quit) return;
  }
}

}  // namespace scanner
