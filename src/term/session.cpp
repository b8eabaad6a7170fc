#include "term/session.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "term/backend.hpp"
#include "term/sequences.hpp"

namespace term {

namespace {

// What restore_after_fault() needs, readable from a signal handler. The saved mode is
// written before `g_raw_fd` publishes it; the screen's descriptor is published while a
// Session holds the screen. Whoever takes a descriptor out (exchange with -1) does that
// part of the restore, so each part is done once.
termios g_raw_saved{};
std::atomic<int> g_raw_fd{-1};
std::atomic<int> g_screen_fd{-1};
std::atomic<bool> g_session_exists{false};
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void throw_errno(int err, const char* what) {
  throw std::system_error(err, std::generic_category(), what);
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

std::string leave_sequences() {
  std::string s(seq::LEAVE_ALT_SCREEN);
  s += seq::DISABLE_MOUSE;
  s += seq::SHOW_CURSOR;
  return s;
}

}  // namespace

RawMode::RawMode(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0) throw_errno(errno, "reading the terminal mode");
  termios raw = saved_;
  ::cfmakeraw(&raw);
  // Published before the switch, so a fault from here on restores the original state.
  g_raw_saved = saved_;
  g_raw_fd.store(fd_, std::memory_order_release);
  if (::tcsetattr(fd_, TCSAFLUSH, &raw) != 0) {
    const int err = errno;
    g_raw_fd.store(-1, std::memory_order_release);
    throw_errno(err, "switching the terminal to raw mode");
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
  g_raw_fd.store(-1, std::memory_order_release);
  int rc;
  do {
    rc = ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw_errno(errno, "switching raw mode off");
}

Session::Session(int in_fd, int out_fd) : out_fd_(out_fd) {
  if (g_session_exists.exchange(true)) throw std::logic_error("term::Session: only one may exist at a time");
  try {
    raw_.emplace(in_fd);
    // Published before the write: a fault during it finds a screen to leave.
    g_screen_fd.store(out_fd_);
    std::string enter(seq::ENTER_ALT_SCREEN);
    enter += seq::ENABLE_MOUSE;
    write_fully(out_fd_, enter);
  } catch (...) {
    // Part of the commands may have arrived: all of them are taken back.
    try {
      restore();
    } catch (...) {
    }
    g_session_exists.store(false);
    throw;
  }
}

Session::~Session() {
  try {
    restore();
  } catch (...) {
  }
  g_session_exists.store(false);
}

void Session::restore() {
  std::exception_ptr raw_error;
  try {
    if (raw_) raw_->restore();
  } catch (...) {
    raw_error = std::current_exception();
  }
  if (g_screen_fd.exchange(-1) >= 0) write_fully(out_fd_, leave_sequences());
  if (raw_error) std::rethrow_exception(raw_error);
}

void restore_after_fault(ShowCursor cursor) noexcept {
  const int saved_errno = errno;
  if (const int fd = g_raw_fd.exchange(-1); fd >= 0) ::tcsetattr(fd, TCSANOW, &g_raw_saved);
  if (const int out = g_screen_fd.exchange(-1); out >= 0) {
    if (write_raw(out, seq::LEAVE_ALT_SCREEN) && write_raw(out, seq::DISABLE_MOUSE) &&
        cursor == ShowCursor::Yes)
      write_raw(out, seq::SHOW_CURSOR);
  }
  errno = saved_errno;
}

}  // namespace term
