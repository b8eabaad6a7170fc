#pragma once
// The parts of an end-to-end run: scanner-sim on a free loopback port and a private tmux
// server whose one pane runs the client.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace e2e {

using Clock = std::chrono::steady_clock;
using Screen = std::vector<std::string>;

using test_support::run;
using test_support::RunResult;
using test_support::TempFile;

// scanner-sim playing `script` (one feed text or directive per line) on a free port.
class Sim {
 public:
  explicit Sim(const std::string& script, const std::vector<std::string>& extra = {});
  int port() const { return port_; }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }

 private:
  TempFile script_;
  std::optional<test_support::Server> server_;
  int port_ = 0;
};

// A tmux server of its own with one 120 x 40 pane running `shell_command` under sh.
class Tmux {
 public:
  explicit Tmux(const std::string& shell_command, int width = 120, int height = 40);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // The pane's text, trailing blanks of each line removed.
  Screen capture() const;
  // Key names as tmux knows them ("Down", "C-c", "Escape") or, with literal, plain text.
  void send(const std::string& keys, bool literal = false) const;
  // A tmux format of the pane, such as "#{alternate_on}".
  std::string format(const std::string& fmt) const;
  void resize(int width, int height) const;
  // The process running in the pane (the shell) and the program the shell started.
  pid_t shell_pid() const;
  std::optional<pid_t> client_pid() const;

  // Captures until `pred` holds or the deadline passes; returns the last screen and whether
  // it held.
  std::pair<Screen, bool> wait_for(const std::function<bool(const Screen&)>& pred,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  std::vector<std::string> cmd(std::initializer_list<std::string> args) const;
  std::string socket_;
};

// The shell command that runs the client on `url` and, once it ends, reports its status and
// the terminal settings, then keeps the pane open.
std::string client_command(const std::string& url, const std::string& extra_args = "");

bool contains(const Screen& s, const std::string& text);
std::string joined(const Screen& s);

}  // namespace e2e
