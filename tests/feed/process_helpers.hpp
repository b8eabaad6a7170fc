#pragma once
// Starting helper programs (scanner-sim, the Python peer) from tests, reading what they print,
// and waiting for conditions with a deadline.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;

// Polls pred every 10 ms until it holds or the timeout passes; returns its last value.
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// A child process whose standard output is collected line by line in the background. The
// destructor stops it (SIGTERM, then SIGKILL) and reaps it; the child also dies with the test.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      close(fds[0]);
      close(fds[1]);
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], STDOUT_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    out_fd_ = fds[0];
    reader_ = std::thread([this] { read_output(); });
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  ~ChildProcess() {
    stop();
    if (reader_.joinable()) reader_.join();
    close(out_fd_);
  }

  // Sends SIGTERM, waits up to 3 s, then SIGKILL; returns the wait status.
  int stop() {
    if (reaped_) return status_;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        return status_;
      }
      std::this_thread::sleep_for(10ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
    return status_;
  }

  // Waits for the process to end by itself; nothing when it is still running at the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    if (!reaped_ && !wait_until([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, timeout)) {
      return std::nullopt;
    }
    reaped_ = true;
    return status_;
  }

  // The first line (from index `from` on) that contains `needle`, waiting up to timeout.
  std::optional<std::string> wait_line(const std::string& needle, std::chrono::milliseconds timeout,
                                       std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].find(needle) != std::string::npos) {
          found = lines_[i];
          return true;
        }
      }
      return eof_;
    });
    return found;
  }

  pid_t pid() const { return pid_; }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void read_output() {
    std::string pending;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(out_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t eol;
      while ((eol = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, eol));
        pending.erase(0, eol + 1);
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    eof_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool eof_ = false;
};

// Reads "listening ws=1234 wss=5678" (the line scanner-sim and the Python peer print once
// they listen) into {"ws": 1234, "wss": 5678}.
inline std::map<std::string, int> parse_listening(const std::string& line) {
  std::map<std::string, int> ports;
  std::istringstream in(line);
  std::string word;
  in >> word;
  while (in >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) ports[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
  }
  return ports;
}

// A started server and the ports it announced. Throws when it does not announce them.
struct Server {
  explicit Server(std::vector<std::string> argv) : process(std::move(argv)) {
    auto line = process.wait_line("listening", 20s);
    if (!line) throw std::runtime_error("server did not start listening");
    ports = parse_listening(*line);
  }
  int port(const std::string& name) const { return ports.at(name); }

  ChildProcess process;
  std::map<std::string, int> ports;
};

}  // namespace test_support
