#pragma once
// The one way tests and benchmarks start other programs (scanner-sim, the client, the Python
// peer, tmux): a child whose standard output is read line by line in the background, a run to
// completion with the output captured whole, and the waits and files that go with them.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls pred every 10 ms until it holds or the timeout passes; returns its last value.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output and standard error together
};
// Runs a program (looked up in PATH when the name has no slash) to its end.
RunResult run(const std::vector<std::string>& argv, const std::string& stdin_path = "/dev/null");

// A child process whose standard output is collected line by line in the background; its
// standard input is /dev/null. The destructor stops it (SIGTERM, then SIGKILL) and reaps it;
// the child also dies with the test.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends SIGTERM, waits up to 3 s, then SIGKILL; returns the wait status.
  int stop();
  // Waits for the process to end by itself; nothing when it is still running at the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  // The first line (from index `from` on) that satisfies `pred`, waiting up to `timeout` or
  // until the output ends.
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& pred,
                                      std::chrono::milliseconds timeout, std::size_t from = 0) const;
  // The first line (from index `from` on) that contains `needle`.
  std::optional<std::string> wait_line(const std::string& needle, std::chrono::milliseconds timeout,
                                       std::size_t from = 0) const;
  // Waits until `n` lines start with `prefix`; false after `timeout` or at the end of output.
  bool wait_for_count(const std::string& prefix, std::size_t n, std::chrono::milliseconds timeout) const;
  std::size_t count(const std::string& prefix) const;
  // When each line starting with `prefix` arrived, in order.
  std::vector<Clock::time_point> times_of(const std::string& prefix) const;

  pid_t pid() const { return pid_; }
  std::vector<std::string> lines() const;

 private:
  void read_output();
  std::size_t count_locked(const std::string& prefix) const;

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<Clock::time_point> times_;
  bool eof_ = false;
};

// Reads "listening ws=1234 wss=5678" (the line scanner-sim and the Python peer print once
// they listen) into {"ws": 1234, "wss": 5678}.
std::map<std::string, int> parse_listening(const std::string& line);

// A started server and the ports it announced. Throws when it does not announce them.
struct Server {
  explicit Server(const std::vector<std::string>& argv);
  int port(const std::string& name) const { return ports.at(name); }

  ChildProcess process;
  std::map<std::string, int> ports;
};

// A file of its own in a fresh temporary folder; both go away with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& content, const std::string& name = "script.txt");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace test_support
