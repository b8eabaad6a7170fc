/*
 * Drives the real client from outside: a child process plays the feed, a private tmux server runs
 * the client in a pane, and tests judge the text captured from that pane. The Sim has to exist
 * first, since its port goes into the URL that client_command puts in the pane's shell line. After
 * that, each action is a separate tmux call on the same socket, and wait_for polls captures
 * because the client draws in its own time.
 */
#include "harness.hpp"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Single-quotes a word for sh. A quote inside closes the string, adds an escaped quote and reopens
// it: a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

Sim::Sim(const std::string& script, const std::vector<std::string>& extra) : script_(script) {
  // Port 0 lets the system pick a free port, which is read back from the server below.
  std::vector<std::string> argv = {SCANNER_SIM_PATH, "--host",      "127.0.0.1", "--ws-port", "0",
                                   "--script",       script_.path()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  server_.emplace(argv);
  port_ = server_->port("ws");
}

Tmux::Tmux(const std::string& shell_command, int width, int height) {
  // The process id separates test processes running at once, the counter separates the Tmux
  // objects within one.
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
    // Entries that are not processes, such as "self", give 0 here and are skipped.
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
    const auto close = text.rfind(')');
    // A process that ended since the directory was read leaves the text empty, so no ')' is found.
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
  // The screen is tested before the deadline, so even a zero timeout gets one capture.
  for (;;) {
    Screen s = capture();
    if (pred(s)) return {s, true};
    if (Clock::now() > deadline) return {s, false};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// extra_args stays unquoted so that it can carry several options or a redirection. $? must be read
// straight after the client; a death by signal shows as 128 plus its number, so SIGTERM (15) gives
// EXIT:143. The final sleep keeps the pane alive to be captured.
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
