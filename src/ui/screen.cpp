#include "ui/screen.hpp"

#include <mutex>

#include "term/geometry.hpp"
#include "ui/layout.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace scanner {

ScreenAreas screen_areas(term::Rect area) {
  const auto regions =
      term::split_vertical(area, {term::Constraint::length(SUMMARY_HEIGHT), term::Constraint::fill()});
  return {regions[0], regions[1]};
}

void draw_screen(term::Buffer& buf, const App& app, KeptTable* kept) {
  const ScreenAreas areas = screen_areas(buf.area());
  render_summary(app, buf, areas.summary);
  if (!areas.table.empty()) render_table(app, buf, areas.table, kept);
}

void Screen::draw(term::Buffer& buf) {
  // One holding for both halves, so that they show the same state; the terminal write
  // happens after the caller's step returns, outside the lock.
  std::lock_guard lock(shared_->mutex);
  draw_screen(buf, shared_->app, &kept_);
  drawn_ = shared_->app.changes;
  // A key may have folded the rows too (counting a tab's rows); its redraw comes right after.
  rebuilt_rows_ += shared_->app.take_rebuilt_rows();
}

bool Screen::unchanged() const {
  if (!drawn_) return false;
  std::lock_guard lock(shared_->mutex);
  return shared_->app.changes == *drawn_;
}

}  // namespace scanner
