/*
 * Merges terminal bytes and window size changes into one stream of events. The SIGWINCH handler
 * only writes a byte to a non-blocking pipe; the waiting loop polls that pipe beside the input
 * descriptor, so the size query runs outside the signal handler. Bytes read go to the decoder,
 * which is asked for an event before each new wait.
 */
#include "term/input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <system_error>

#include "term/backend.hpp"

namespace term {

namespace {

// The write end of the live Input's self-pipe, for the signal handler.
std::atomic<int> g_wake_fd{-1};

extern "C" void on_sigwinch(int) {
  // The signal may land between a failed call and its errno check in the interrupted code, so
  // write must not leave its own value there.
  const int saved = errno;
  const int fd = g_wake_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(fd, &byte, 1);  // a full pipe already holds a wake-up
  }
  errno = saved;
}

[[noreturn]] void throw_errno(int err, const char* what) {
  throw std::system_error(err, std::generic_category(), what);
}

}  // namespace

Input::Input(int in_fd) : in_fd_(in_fd) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw_errno(errno, "creating the resize pipe");
  wake_read_ = fds[0];
  wake_write_ = fds[1];
  int expected = -1;
  // The exchange both claims the single slot and publishes the descriptor, before the handler that
  // reads it is installed.
  if (!g_wake_fd.compare_exchange_strong(expected, wake_write_)) {
    ::close(wake_read_);
    ::close(wake_write_);
    throw std::logic_error("term::Input: only one may exist at a time");
  }
  struct sigaction sa {};
  sa.sa_handler = on_sigwinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (::sigaction(SIGWINCH, &sa, &previous_) != 0) {
    const int err = errno;
    g_wake_fd.store(-1);
    ::close(wake_read_);
    ::close(wake_write_);
    throw_errno(err, "installing the resize handler");
  }
}

Input::~Input() {
  ::sigaction(SIGWINCH, &previous_, nullptr);
  // Withdrawn after the old handler is back and before the pipe closes, so the handler never
  // writes to a descriptor number that has been reused.
  g_wake_fd.store(-1);
  ::close(wake_read_);
  ::close(wake_write_);
}

bool Input::input_ready() {
  pollfd p{in_fd_, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, 0);
  while (rc < 0 && errno == EINTR);
  return rc > 0 && (p.revents & POLLIN);
}

void Input::read_input() {
  char chunk[4096];
  const ssize_t n = ::read(in_fd_, chunk, sizeof chunk);
  if (n > 0) {
    decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n)), std::chrono::steady_clock::now());
    return;
  }
  if (n == 0) throw_errno(EIO, "terminal input ended");
  // Nothing was fed, but this is no failure: next() goes round its loop and waits again.
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
  throw_errno(errno, "reading terminal input");
}

std::optional<Event> Input::next(std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  for (;;) {
    // Input is read only when the decoder holds no complete event, so it keeps one read's
    // worth at most.
    if (auto ev = decoder_.next()) return ev;
    const auto now = clock::now();
    const auto cut = decoder_.cut_short_at();
    if (cut && *cut <= now) {
      // The rest may be here already (this process was busy, not the link slow): read it
      // before taking the sequence as it stands.
      if (input_ready()) {
        read_input();
        continue;
      }
      if (auto ev = decoder_.next(now)) return ev;
    }

    const auto wake = cut && *cut > now ? std::min(deadline, *cut) : deadline;
    // Rounded up, since 0.4 ms cut to 0 would make poll return at once and the loop spin until the
    // moment came.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    const int wait_ms =
        static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int rc = ::poll(fds, 2, wait_ms);
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "waiting for terminal input");
    }
    if (fds[1].revents & POLLIN) {
      // Emptying the pipe folds several quick resizes into one event, which carries the size read
      // afterwards.
      char drain[64];
      while (::read(wake_read_, drain, sizeof drain) > 0) {
      }
      const auto size = try_terminal_size(in_fd_).value_or(Size{});
      return ResizeEvent{size.width, size.height};
    }
    if (fds[0].revents & POLLNVAL) throw_errno(EBADF, "waiting for terminal input");
    // A hangup or error also goes to read_input(), where the read yields the remaining bytes or
    // throws.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      read_input();
      continue;
    }
    // A poll that timed out may have reached only the decoder's cut: with 100 ms allowed and 30 ms
    // left for an Esc, the loop goes round at 30 ms and takes the key.
    if (rc == 0 && clock::now() >= deadline) return std::nullopt;
  }
}

}  // namespace term
