#include "ui/screen.hpp"

#include <mutex>

#include "term/geometry.hpp"

namespace scanner {

namespace {
constexpr std::uint16_t SUMMARY_HEIGHT = 6;
}  // namespace

void draw_frame(term::Frame& frame, const SharedApp& shared) {
  const auto regions = term::split_vertical(
      frame.area(), {term::Constraint::length(SUMMARY_HEIGHT), term::Constraint::fill()});
  // One holding for both halves, so that they show the same state; the terminal write
  // happens after the caller's step returns, outside the lock.
  std::lock_guard lock(shared->mutex);
  render_summary(shared->app, frame, regions[0]);
  if (!regions[1].empty()) render_table(shared->app, frame, regions[1]);
}

}  // namespace scanner
