#include "term/terminal.hpp"

#include "term/backend.hpp"

namespace term {

Terminal::Terminal(int out_fd) : fd_(out_fd) {}

Terminal::~Terminal() {
  if (!cursor_hidden_) return;
  try {
    write_fully(fd_, seq::SHOW_CURSOR);
  } catch (...) {
  }
}

void Terminal::draw(const std::function<void(Frame&)>& step) {
  const Size size = terminal_size(fd_);
  const Rect area{0, 0, size.width, size.height};
  if (back_.area() == area)
    back_.reset();
  else
    back_.resize(area);
  Frame frame(back_);
  step(frame);

  // The first frame knows nothing of the screen: an empty front buffer makes the diff clear
  // it and draw everything.
  if (first_) front_ = Buffer{};
  const std::string bytes = render_diff(front_, back_);
  cursor_hidden_ = true;
  try {
    write_all(bytes);
  } catch (...) {
    // What reached the screen is unknown: start over with a full redraw.
    first_ = true;
    throw;
  }
  first_ = false;
  std::swap(front_, back_);
}

void Terminal::write_all(std::string_view bytes) {
  write_fully(fd_, bytes);
}

void Terminal::show_cursor() {
  write_all(seq::SHOW_CURSOR);
  cursor_hidden_ = false;
}

}  // namespace term
