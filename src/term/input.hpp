#pragma once
// Waiting for terminal input with a time limit, and the resize signal.

#include <signal.h>

#include <chrono>
#include <optional>

#include "term/decoder.hpp"
#include "term/key.hpp"

namespace term {

// Reads events from a terminal's input descriptor. While it exists it owns the SIGWINCH
// handler (the previous one is put back by the destructor), which wakes the wait through a
// self-pipe and yields a ResizeEvent. Only one may exist at a time in a process.
class Input {
 public:
  // Throws std::system_error when the pipe or the handler cannot be set up, and
  // std::logic_error when another Input exists.
  explicit Input(int in_fd);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The next event, waiting at most `timeout` for one; nothing when none came in time. An
  // Esc that may begin a sequence becomes a key only after InputDecoder::SEQUENCE_WAIT
  // without more input (possibly in a later call: the wait never outlasts `timeout`).
  // Throws std::system_error when waiting or reading fails, and when the input has ended.
  std::optional<Event> next(std::chrono::milliseconds timeout);

 private:
  bool input_ready();
  void read_input();

  int in_fd_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  struct sigaction previous_ {};
  InputDecoder decoder_;
};

}  // namespace term
