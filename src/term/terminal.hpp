#pragma once
// The full-screen terminal object: two buffers and the writer of their difference.

#include <functional>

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
  // all. Throws std::system_error when the size cannot be read or the write fails.
  void draw(const std::function<void(Buffer&)>& step);

 private:
  int fd_;
  Buffer front_;
  Buffer back_;
  bool first_ = true;
};

}  // namespace term
