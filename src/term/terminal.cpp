#include "term/terminal.hpp"

#include <string>

#include "term/backend.hpp"
#include "term/diff.hpp"
#include "term/sequences.hpp"

namespace term {

Terminal::Terminal(int out_fd) : fd_(out_fd) {}

Size Terminal::draw(const std::function<void(Buffer&)>& step) {
  return draw(step, {});
}

Size Terminal::draw(const std::function<void(Buffer&)>& step, const std::function<bool()>& unchanged) {
  const Size size = terminal_size(fd_);
  const Rect area{0, 0, size.width, size.height};
  if (!first_ && front_.area() == area && unchanged && unchanged()) {
    // What the diff of two equal frames writes.
    try {
      write_fully(fd_, seq::HIDE_CURSOR);
    } catch (...) {
      first_ = true;
      throw;
    }
    return size;
  }
  if (back_.area() == area)
    back_.reset();
  else
    back_.resize(area);
  step(back_);

  // The first frame knows nothing of the screen: an empty front buffer makes the diff clear
  // it and draw everything.
  if (first_) front_ = Buffer{};
  const std::string bytes = render_diff(front_, back_);
  try {
    write_fully(fd_, bytes);
  } catch (...) {
    // What reached the screen is unknown: start over with a full redraw.
    first_ = true;
    throw;
  }
  first_ = false;
  std::swap(front_, back_);
  return size;
}

}  // namespace term
