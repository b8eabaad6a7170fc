#pragma once
// The terminal taken over as a full screen: raw mode, the alternate screen, mouse capture.

#include <optional>

#include "term/backend.hpp"

namespace scanner {

class Session {
 public:
  // Raw mode on `in_fd`, then the enter-alternate-screen and enable-mouse-capture commands
  // on `out_fd`. Throws std::system_error; whatever was switched on is switched off again.
  Session(int in_fd, int out_fd);
  // When restore() has not run (an error is on its way out): the same restore, errors
  // ignored, and the cursor shown, so that the error text lands on a usable terminal.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The quit path's restore: raw mode off, then the leave-alternate-screen and
  // disable-mouse-capture commands. Throws std::system_error at the first failure.
  void restore();

 private:
  int out_fd_;
  std::optional<term::RawMode> raw_;
  bool restored_ = false;
};

}  // namespace scanner
