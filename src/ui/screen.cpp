#include "ui/screen.hpp"

#include <mutex>

#include "term/geometry.hpp"
#include "ui/layout.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace scanner {

void draw_frame(term::Buffer& buf, const SharedApp& shared) {
  const auto regions =
      term::split_vertical(buf.area(), {term::Constraint::length(SUMMARY_HEIGHT), term::Constraint::fill()});
  // One holding for both halves, so that they show the same state; the terminal write
  // happens after the caller's step returns, outside the lock.
  std::lock_guard lock(shared->mutex);
  render_summary(shared->app, buf, regions[0]);
  if (!regions[1].empty()) render_table(shared->app, buf, regions[1]);
}

}  // namespace scanner
