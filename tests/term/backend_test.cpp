/*
 * Checks reading a terminal's size from a descriptor, against a pseudo-terminal and a pipe, and
 * writing a long string whole through a non-blocking pipe that a second thread drains.
 */
#include "term/backend.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "pty.hpp"

namespace term {
namespace {

TEST(TerminalSize, ReadsTheWindowSize) {
  test::Pty pty(132, 43);
  EXPECT_EQ(terminal_size(pty.slave()), (Size{132, 43}));
  pty.resize(20, 5);
  EXPECT_EQ(try_terminal_size(pty.slave()), (Size{20, 5}));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(try_terminal_size(fds[0]), std::nullopt);
  EXPECT_THROW(terminal_size(fds[0]), std::system_error);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(WriteFully, WaitsOnANonBlockingDescriptorUntilEverythingIsWritten) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  // 1 MiB is far more than a pipe holds by default on Linux (64 KiB), so write_fully must meet a
  // full pipe and wait for the reader.
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    char buf[8192];
    while (received.size() < data.size()) {
      pollfd p{fds[0], POLLIN, 0};
      ::poll(&p, 1, 1000);
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0)
        received.append(buf, static_cast<std::size_t>(n));
      else if (n == 0)
        break;
    }
  });
  write_fully(fds[1], data);
  // Joining first makes received readable here without a lock.
  reader.join();
  EXPECT_EQ(received, data);
  ::close(fds[0]);
  EXPECT_THROW(write_fully(-1, "x"), std::system_error);
  ::close(fds[1]);
}

}  // namespace
}  // namespace term
