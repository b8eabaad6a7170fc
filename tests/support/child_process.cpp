/*
 * Runs programs for the tests and collects what they print. `spawn` forks and executes with the
 * output on a pipe; `run` reads that pipe to its end and then reaps the child, while ChildProcess
 * leaves the reading to a thread that splits the output into timed lines. The waiting methods
 * sleep on `changed_` until a line fits, the output ends or time runs out. `mutex_` guards the
 * lines, times and end mark, but not the pid and exit status, so stopping and waiting for exit
 * belong to one thread.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace test_support {

namespace {

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
int status_of(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Starts argv with standard input from `stdin_path` and standard output (and standard error
// when asked) on a new pipe; returns the pid and the pipe's read end.
std::pair<pid_t, int> spawn(const std::vector<std::string>& argv, const std::string& stdin_path,
                            bool with_stderr) {
  if (argv.empty()) throw std::invalid_argument("spawn: no program");
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which stay alive through the fork; execvp wants
  // non-const pointers and a null at the end.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps the pipe's ends out of other programs started meanwhile, where a stray
  // write end would hold back the end of output. The copies dup2 makes do not carry the flag, so
  // the child keeps its output.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // The child dies with the test, even when the test is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent pid
    // shows that case.
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open(stdin_path.c_str(), O_RDONLY);
    if (in < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    if (with_stderr) ::dup2(fds[1], STDERR_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end had to be closed first, or reading would never reach the end. The
  // caller now owns the read end and must reap the pid.
  return {pid, fds[0]};
}

}  // namespace

// The condition is tried before the clock, so it runs at least once even with a zero timeout.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Reads to the end before waiting: a child with more output than the pipe holds would block on
// writing and never exit.
RunResult run(const std::vector<std::string>& argv, const std::string& stdin_path) {
  const auto [pid, fd] = spawn(argv, stdin_path, true);
  RunResult r;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      r.out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
  int ws = 0;
  while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  r.status = status_of(ws);
  return r;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // Both members must be set before the thread starts, because it reads from out_fd_.
  std::tie(pid_, out_fd_) = spawn(argv, "/dev/null", false);
  reader_ = std::thread([this] { read_output(); });
}

ChildProcess::~ChildProcess() {
  // Stopping the child closes its end of the pipe, which lets the reader finish. The descriptor is
  // closed only after the join, so the thread never reads a closed or reused one.
  stop();
  if (reader_.joinable()) reader_.join();
  ::close(out_fd_);
}

// Returns the status as waitpid stores it, not decoded by status_of. Once reaped, the pid may
// belong to another process, so later calls send no signal.
int ChildProcess::stop() {
  if (reaped_) return status_;
  ::kill(pid_, SIGTERM);
  // Gives the child about three seconds (300 times 10 ms) to end by itself before SIGKILL.
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      reaped_ = true;
      return status_;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
  return status_;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  // On a timeout the child keeps running and can be waited for again.
  if (!reaped_ && !wait_until([&] { return ::waitpid(pid_, &status_, WNOHANG) == pid_; }, timeout)) {
    return std::nullopt;
  }
  reaped_ = true;
  return status_;
}

// `pred` runs with mutex_ held, so it must not call the locking methods of this object. Lines are
// searched before eof_ is looked at, so a match in the last output is still found.
std::optional<std::string> ChildProcess::wait_for(const std::function<bool(const std::string&)>& pred,
                                                  std::chrono::milliseconds timeout, std::size_t from) const {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, timeout, [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (pred(lines_[i])) {
        found = lines_[i];
        return true;
      }
    }
    return eof_;
  });
  return found;
}

std::optional<std::string> ChildProcess::wait_line(const std::string& needle,
                                                   std::chrono::milliseconds timeout,
                                                   std::size_t from) const {
  return wait_for([&](const std::string& l) { return l.find(needle) != std::string::npos; }, timeout, from);
}

bool ChildProcess::wait_for_count(const std::string& prefix, std::size_t n,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return count_locked(prefix) >= n || eof_; });
  // Counted again because the wait also ends on a timeout or at the end of output.
  return count_locked(prefix) >= n;
}

std::size_t ChildProcess::count(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  return count_locked(prefix);
}

std::size_t ChildProcess::count_locked(const std::string& prefix) const {
  std::size_t n = 0;
  for (const auto& l : lines_) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

std::vector<Clock::time_point> ChildProcess::times_of(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<Clock::time_point> out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].starts_with(prefix)) out.push_back(times_[i]);
  }
  return out;
}

std::vector<std::string> ChildProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Bytes after the last newline stay in `pending` until the rest of their line arrives; an
// unfinished last line is not recorded.
void ChildProcess::read_output() {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, eol));
      // Pushed under the same lock as the line, so equal indexes belong together in times_of. The
      // time is when the line was split off here, not when the child wrote it.
      times_.push_back(Clock::now());
      pending.erase(0, eol + 1);
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Also set after a read error, so that waiters do not sit out their timeouts.
  eof_ = true;
  changed_.notify_all();
}

std::map<std::string, int> parse_listening(const std::string& line) {
  std::map<std::string, int> ports;
  std::istringstream in(line);
  std::string word;
  in >> word;
  // The first word is skipped. In "listening http=8080" the '=' is at 4, giving the name "http"
  // and the number from position 5 on.
  while (in >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) ports[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
  }
  return ports;
}

Server::Server(const std::vector<std::string>& argv) : process(argv) {
  auto line = process.wait_line("listening", 20s);
  // `process` is already built here, so throwing runs its destructor, which stops the child.
  if (!line) throw std::runtime_error("server did not start listening");
  ports = parse_listening(*line);
}

TempFile::TempFile(const std::string& content, const std::string& name) {
  std::string tmpl = "/tmp/scanner-test-XXXXXX";
  // mkdtemp writes the chosen name over the Xs, so it needs a writable buffer.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  path_ = dir_ + "/" + name;
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the path is used.
  std::ofstream(path_, std::ios::binary) << content;
}

TempFile::~TempFile() {
  ::unlink(path_.c_str());
  ::rmdir(dir_.c_str());
}

}  // namespace test_support
