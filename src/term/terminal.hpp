#pragma once
// The full-screen terminal object: two buffers and the writer of their difference.

#include <functional>
#include <string>

#include "term/buffer.hpp"

namespace term {

// What a draw step draws into: the whole screen.
class Frame {
 public:
  explicit Frame(Buffer& buf) : buf_(buf) {}
  Rect area() const { return buf_.area(); }
  Buffer& buffer() { return buf_; }

 private:
  Buffer& buf_;
};

// The bytes that turn a screen showing `prev` into one showing `next`: only the changed
// cells, cursor moves and style changes coalesced, the cursor hidden, everything in one
// synchronized update. When the sizes differ the screen is cleared and every cell that is
// not blank is drawn. The terminal's colours and attributes are assumed to be the defaults
// before and are left so after. An unchanged frame gives exactly
// ESC[?2026h ESC[?25l ESC[?2026l.
std::string render_diff(const Buffer& prev, const Buffer& next);

class Terminal {
 public:
  // Draws on `out_fd` (standard output in the program). Does not change terminal modes.
  explicit Terminal(int out_fd);
  // Shows the cursor again if a draw hid it; errors are ignored here.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Runs `step` on a blank back buffer the size of the terminal, then writes the difference
  // from the previous frame in one write. A changed size clears the screen and redraws it
  // all. Throws std::system_error when the size cannot be read or the write fails.
  void draw(const std::function<void(Frame&)>& step);

  // Writes raw bytes (escape sequences) to the output; throws std::system_error on failure.
  void write_all(std::string_view bytes);
  void show_cursor();

 private:
  int fd_;
  Buffer front_;
  Buffer back_;
  bool cursor_hidden_ = false;
  bool first_ = true;
};

}  // namespace term
