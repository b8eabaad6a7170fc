#include "term/backend.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace term {

namespace {

// What restore_after_fault() needs, readable from a signal handler: the descriptor and the
// saved state are written before `g_fault_fd` publishes them, and cleared before the state
// is put back by RawMode itself.
termios g_fault_saved{};
std::atomic<int> g_fault_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A write loop that uses nothing but write(2); false on the first failure.
bool write_raw(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Size terminal_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) throw_errno("reading the terminal size");
  return Size{ws.ws_col, ws.ws_row};
}

std::optional<Size> try_terminal_size(int fd) noexcept {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return Size{ws.ws_col, ws.ws_row};
}

void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) throw_errno("waiting to write to the terminal");
      continue;
    }
    if (n == 0) errno = EIO;
    throw_errno("writing to the terminal");
  }
}

RawMode::RawMode(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0) throw_errno("reading the terminal mode");
  termios raw = saved_;
  ::cfmakeraw(&raw);
  // Published before the switch, so a fault from here on restores the original state.
  g_fault_saved = saved_;
  g_fault_fd.store(fd_, std::memory_order_release);
  if (::tcsetattr(fd_, TCSAFLUSH, &raw) != 0) {
    const int err = errno;
    g_fault_fd.store(-1, std::memory_order_release);
    throw std::system_error(err, std::generic_category(), "switching the terminal to raw mode");
  }
  active_ = true;
}

RawMode::~RawMode() {
  try {
    restore();
  } catch (...) {
  }
}

void RawMode::restore() {
  if (!active_) return;
  active_ = false;
  g_fault_fd.store(-1, std::memory_order_release);
  int rc;
  do {
    rc = ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw_errno("switching raw mode off");
}

void restore_after_fault(int out_fd) noexcept {
  const int saved_errno = errno;
  const int fd = g_fault_fd.load(std::memory_order_acquire);
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &g_fault_saved);
  if (write_raw(out_fd, seq::LEAVE_ALT_SCREEN)) write_raw(out_fd, seq::DISABLE_MOUSE);
  errno = saved_errno;
}

}  // namespace term
