#include "ui/screen.hpp"

#include <mutex>

#include "term/geometry.hpp"
#include "ui/layout.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace scanner {

namespace {

// Draws with the lock already held by the caller.
void draw_locked(term::Buffer& buf, const App& app, KeptTable* kept) {
  const auto regions =
      term::split_vertical(buf.area(), {term::Constraint::length(SUMMARY_HEIGHT), term::Constraint::fill()});
  render_summary(app, buf, regions[0]);
  if (!regions[1].empty()) render_table(app, buf, regions[1], kept);
}

}  // namespace

void draw_frame(term::Buffer& buf, const SharedApp& shared) {
  // One holding for both halves, so that they show the same state; the terminal write
  // happens after the caller's step returns, outside the lock.
  std::lock_guard lock(shared->mutex);
  draw_locked(buf, shared->app, nullptr);
}

void Screen::draw(term::Buffer& buf) {
  std::lock_guard lock(shared_->mutex);
  draw_locked(buf, shared_->app, &kept_);
  drawn_ = shared_->app.changes;
}

bool Screen::unchanged() const {
  if (!drawn_) return false;
  std::lock_guard lock(shared_->mutex);
  return shared_->app.changes == *drawn_;
}

}  // namespace scanner
