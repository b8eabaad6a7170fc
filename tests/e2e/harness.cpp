#include "harness.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int status_of(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Spawns argv with stdin from `stdin_path` and stdout (and stderr when asked) on a new
// pipe, whose read end is returned.
pid_t spawn(const std::vector<std::string>& argv, const std::string& stdin_path, bool with_stderr,
            int* out_fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (with_stderr) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  pid_t pid = -1;
  auto args = c_args(argv);
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  *out_fd = fds[0];
  return pid;
}

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::string& stdin_path) {
  int fd = -1;
  const pid_t pid = spawn(argv, stdin_path, true, &fd);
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

Child::Child(const std::vector<std::string>& argv) {
  pid_ = spawn(argv, "/dev/null", false, &out_fd_);
}

Child::~Child() {
  ::kill(pid_, SIGTERM);
  int ws = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (::waitpid(pid_, &ws, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &ws, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(out_fd_);
}

std::optional<std::string> Child::read_line(Clock::time_point deadline) {
  for (;;) {
    if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[1024];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n == 0) return std::nullopt;
    if (n > 0) pending_.append(buf, static_cast<std::size_t>(n));
  }
}

TempFile::TempFile(const std::string& content) {
  std::string tmpl = "/tmp/scanner-e2e-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  path_ = dir_ + "/script.txt";
  std::ofstream(path_) << content;
}

TempFile::~TempFile() {
  ::unlink(path_.c_str());
  ::rmdir(dir_.c_str());
}

Sim::Sim(const std::string& script, const std::vector<std::string>& extra) : script_(script) {
  std::vector<std::string> argv = {SCANNER_SIM_PATH, "--host",      "127.0.0.1", "--ws-port", "0",
                                   "--script",       script_.path()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  child_.emplace(argv);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (auto line = child_->read_line(deadline)) {
    if (const auto at = line->find("ws="); line->rfind("listening", 0) == 0 && at != std::string::npos) {
      port_ = std::atoi(line->c_str() + at + 3);
      return;
    }
  }
  throw std::runtime_error("scanner-sim did not report its port");
}

Tmux::Tmux(const std::string& shell_command, int width, int height) {
  static std::atomic<int> counter{0};
  socket_ = "scanner-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const auto r = run({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "e2e", "-x",
                      std::to_string(width), "-y", std::to_string(height), "sh", "-c", shell_command});
  if (r.status != 0) throw std::runtime_error("tmux new-session failed: " + r.out);
}

Tmux::~Tmux() {
  run({"tmux", "-L", socket_, "kill-server"});
}

std::vector<std::string> Tmux::cmd(std::initializer_list<std::string> args) const {
  std::vector<std::string> v = {"tmux", "-L", socket_};
  v.insert(v.end(), args);
  return v;
}

Screen Tmux::capture() const {
  const auto r = run(cmd({"capture-pane", "-p", "-t", "e2e:0.0"}));
  Screen lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(trim_right(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void Tmux::send(const std::string& keys, bool literal) const {
  if (literal)
    run(cmd({"send-keys", "-t", "e2e:0.0", "-l", keys}));
  else
    run(cmd({"send-keys", "-t", "e2e:0.0", keys}));
}

std::string Tmux::format(const std::string& fmt) const {
  return trim_right(run(cmd({"display-message", "-p", "-t", "e2e:0.0", fmt})).out);
}

void Tmux::resize(int width, int height) const {
  run(cmd({"resize-window", "-t", "e2e:0", "-x", std::to_string(width), "-y", std::to_string(height)}));
}

pid_t Tmux::shell_pid() const {
  return static_cast<pid_t>(std::atoi(format("#{pane_pid}").c_str()));
}

std::optional<pid_t> Tmux::client_pid() const {
  const pid_t parent = shell_pid();
  DIR* d = ::opendir("/proc");
  if (!d) return std::nullopt;
  std::optional<pid_t> found;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && text.find("(scanner-tui)") != std::string::npos) found = pid;
  }
  ::closedir(d);
  return found;
}

std::pair<Screen, bool> Tmux::wait_for(const std::function<bool(const Screen&)>& pred,
                                       std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Screen s = capture();
    if (pred(s)) return {s, true};
    if (Clock::now() > deadline) return {s, false};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string client_command(const std::string& url, const std::string& extra_args) {
  // In a sanitizer build the sanitizer's own SIGSEGV report would be the previous
  // disposition that a fault is handed on to; the tests expect the plain default action.
  return "ulimit -c 0; ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0\" " +
         quote(SCANNER_TUI_PATH) + " --url " + quote(url) + " " + extra_args +
         "; echo \"EXIT:$?\"; printf 'TTY:%s\\n' \"$(stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e "
         "-icanon "
         "-e echo -e -echo | tr '\\n' ' ')\"; exec sleep 100000";
}

bool contains(const Screen& s, const std::string& text) {
  return joined(s).find(text) != std::string::npos;
}

std::string joined(const Screen& s) {
  std::string out;
  for (const auto& l : s) out += l + "\n";
  return out;
}

}  // namespace e2e
