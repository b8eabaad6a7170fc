/*
 * Reads a terminal's size by ioctl and writes whole byte strings to a descriptor. Failures leave
 * as std::system_error built from errno, except in the noexcept size query, which returns an empty
 * optional.
 */
#include "term/backend.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace term {

namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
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
      // Polling without a timeout sleeps until the descriptor takes more, where retrying at once
      // would spin.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) throw_errno("waiting to write to the terminal");
      continue;
    }
    // A write that returns 0 sets no errno, so EIO replaces whatever stale value the exception
    // would carry.
    if (n == 0) errno = EIO;
    throw_errno("writing to the terminal");
  }
}

}  // namespace term
