#pragma once
// The full-screen terminal object: two buffers and the writer of their difference.

#include <functional>

#include "term/backend.hpp"
#include "term/buffer.hpp"

namespace term {

class Terminal {
 public:
  // Draws on `out_fd` (standard output in the program). Changes no terminal mode; every draw
  // hides the cursor, and the Session shows it again when it gives the terminal back.
  explicit Terminal(int out_fd);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Runs `step` on a blank back buffer the size of the terminal, then writes the difference
  // from the previous frame in one write. A changed size clears the screen and redraws it
  // all. Returns the size it drew at. Throws std::system_error when the size cannot be read or
  // the write fails.
  Size draw(const std::function<void(Buffer&)>& step);
  // The same, except that when the terminal still has the last frame's size and that frame
  // reached it whole, `unchanged` is asked first: true means `step` would draw those very
  // cells again, so they are kept and only what a frame without changes writes goes out (the
  // cursor hide). A turn in which nothing happened then costs no drawing and no diff.
  Size draw(const std::function<void(Buffer&)>& step, const std::function<bool()>& unchanged);

 private:
  int fd_;
  Buffer front_;
  Buffer back_;
  bool first_ = true;
};

}  // namespace term
