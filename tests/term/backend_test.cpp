#include "term/backend.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "pty.hpp"

namespace term {
namespace {

termios mode_of(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return t;
}

void expect_same_mode(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(0, std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc));
}

std::string read_pipe(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(RawMode, SwitchesAsCfmakerawAndRestoresExactly) {
  test::Pty pty(80, 24);
  termios original = mode_of(pty.slave());
  original.c_lflag &= ~ECHOE;  // something the default does not have, to see it come back
  original.c_cc[VINTR] = 7;
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &original), 0);
  original = mode_of(pty.slave());

  termios expected_raw = original;
  ::cfmakeraw(&expected_raw);
  {
    RawMode raw(pty.slave());
    EXPECT_TRUE(raw.active());
    expect_same_mode(mode_of(pty.slave()), expected_raw);
    raw.restore();
    EXPECT_FALSE(raw.active());
    expect_same_mode(mode_of(pty.slave()), original);
    raw.restore();  // a second call does nothing
  }
  expect_same_mode(mode_of(pty.slave()), original);
  {
    RawMode raw(pty.slave());
    EXPECT_EQ(mode_of(pty.slave()).c_lflag & (ICANON | ECHO | ISIG), 0u);
  }
  expect_same_mode(mode_of(pty.slave()), original);  // the destructor restored
}

TEST(RawMode, FailsOnSomethingThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_THROW(RawMode{fds[0]}, std::system_error);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(RestoreAfterFault, SwitchesRawModeOffAndLeavesTheFullScreen) {
  test::Pty pty(80, 24);
  const termios original = mode_of(pty.slave());
  int out[2];
  ASSERT_EQ(::pipe2(out, O_NONBLOCK), 0);

  RawMode raw(pty.slave());
  errno = EDOM;
  restore_after_fault(out[1]);
  EXPECT_EQ(errno, EDOM);
  expect_same_mode(mode_of(pty.slave()), original);
  EXPECT_EQ(read_pipe(out[0]), std::string(seq::LEAVE_ALT_SCREEN) + std::string(seq::DISABLE_MOUSE));

  // With its output gone it still switches raw mode off.
  termios again = original;
  ::cfmakeraw(&again);
  ::tcsetattr(pty.slave(), TCSANOW, &again);
  restore_after_fault(-1);
  expect_same_mode(mode_of(pty.slave()), original);

  // Once the RawMode has restored, a fault leaves the terminal mode alone.
  raw.restore();
  ::tcsetattr(pty.slave(), TCSANOW, &again);
  restore_after_fault(out[1]);
  expect_same_mode(mode_of(pty.slave()), again);
  ::close(out[0]);
  ::close(out[1]);
}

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
  reader.join();
  EXPECT_EQ(received, data);
  ::close(fds[0]);
  EXPECT_THROW(write_fully(-1, "x"), std::system_error);
  ::close(fds[1]);
}

}  // namespace
}  // namespace term
