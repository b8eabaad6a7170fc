// Taking the terminal over and giving it back: raw mode, the full screen, and the fault path.

#include "term/session.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "pty.hpp"
#include "term/fatal_hook.hpp"
#include "term/sequences.hpp"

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

void set_raw(int fd) {
  termios t = mode_of(fd);
  ::cfmakeraw(&t);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

const std::string ENTER = cat({seq::ENTER_ALT_SCREEN, seq::ENABLE_MOUSE});
const std::string LEAVE = cat({seq::LEAVE_ALT_SCREEN, seq::DISABLE_MOUSE, seq::SHOW_CURSOR});
const std::string LEAVE_AFTER_FAULT = cat({seq::LEAVE_ALT_SCREEN, seq::DISABLE_MOUSE});

std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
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

TEST(Session, TakesOverAndGivesBackOnce) {
  test::Pty pty(80, 24);
  const termios original = mode_of(pty.slave());
  {
    Session session(pty.slave(), pty.slave());
    EXPECT_EQ(pty.drain(), ENTER);
    EXPECT_EQ(mode_of(pty.slave()).c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_THROW(Session(pty.slave(), pty.slave()), std::logic_error) << "one at a time";
    EXPECT_EQ(pty.drain(), "") << "the refused one switched nothing";

    session.restore();
    expect_same_mode(mode_of(pty.slave()), original);
    EXPECT_EQ(pty.drain(), LEAVE);
    session.restore();
  }
  EXPECT_EQ(pty.drain(), "") << "given back once, whatever follows";

  { Session error_on_its_way_out(pty.slave(), pty.slave()); }
  expect_same_mode(mode_of(pty.slave()), original);
  EXPECT_EQ(pty.drain(), ENTER + LEAVE) << "the destructor gives it back when restore() did not";

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_THROW(Session(fds[0], pty.slave()), std::system_error);
  EXPECT_EQ(pty.drain(), "") << "no raw mode, nothing written";
  ::close(fds[0]);
  ::close(fds[1]);
}

// When raw mode cannot be switched off, the screen is still left: a shell prompt on the
// alternate screen with mouse reports typed into it would be worse than a raw terminal.
TEST(Session, QuitPathLeavesTheScreenEvenWhenRawModeCannotBeSwitchedOff) {
  test::Pty pty(80, 24);
  const int in = ::dup(pty.slave());
  ASSERT_GE(in, 0);
  Session session(in, pty.slave());
  EXPECT_EQ(pty.drain(), ENTER);
  ::close(in);  // the input's mode can no longer be set
  EXPECT_THROW(session.restore(), std::system_error);
  EXPECT_EQ(pty.drain(), LEAVE);
}

TEST(RestoreAfterFault, RestoresOnceAndLeavesTheCursorAlone) {
  test::Pty pty(80, 24);
  const termios original = mode_of(pty.slave());
  Session session(pty.slave(), pty.slave());
  pty.drain();

  errno = EDOM;
  restore_after_fault(ShowCursor::No);
  EXPECT_EQ(errno, EDOM);
  expect_same_mode(mode_of(pty.slave()), original);
  EXPECT_EQ(pty.drain(), LEAVE_AFTER_FAULT);

  // A second fault (the SIGABRT after a terminate handler) and the session's own restore
  // find the terminal given back: no second leave, which would move the cursor to where it
  // stood at start-up, above the error report.
  set_raw(pty.slave());
  const termios raw = mode_of(pty.slave());
  restore_after_fault(ShowCursor::Yes);
  expect_same_mode(mode_of(pty.slave()), raw);
  EXPECT_EQ(pty.drain(), "");
  session.restore();
  EXPECT_EQ(pty.drain(), "");
}

TEST(RestoreAfterFault, SwitchesRawModeOffWhenItsOutputIsGone) {
  test::Pty pty(80, 24);
  const termios original = mode_of(pty.slave());
  int out[2];
  ASSERT_EQ(::pipe2(out, O_NONBLOCK), 0);
  Session session(pty.slave(), out[1]);
  const std::string fill(4096, 'x');
  while (::write(out[1], fill.data(), fill.size()) > 0) {
  }
  restore_after_fault(ShowCursor::Yes);
  expect_same_mode(mode_of(pty.slave()), original);
  ::close(out[0]);
  ::close(out[1]);
}

// The real hook in a child process: std::terminate gives the terminal back, the previous
// handler prints its report and aborts, and the SIGABRT that follows writes nothing more.
TEST(FatalHook, TerminateGivesTheTerminalBackOnceBeforeTheReport) {
  test::Pty pty(80, 24);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pty.slave(), STDERR_FILENO);
    FatalHook hook;
    Session session(pty.slave(), pty.slave());
    std::terminate();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  const std::string out = pty.drain();
  EXPECT_EQ(out.rfind(ENTER, 0), 0u) << out;
  EXPECT_EQ(count(out, seq::LEAVE_ALT_SCREEN), 1u) << out;
  const auto leave = out.find(LEAVE_AFTER_FAULT);
  const auto report = out.find("terminate called");
  ASSERT_NE(leave, std::string::npos) << out;
  ASSERT_NE(report, std::string::npos) << out;
  EXPECT_LT(leave, report) << out;
  EXPECT_EQ(out.find('\x1b', report), std::string::npos) << "nothing after the report: " << out;
}

}  // namespace
}  // namespace term
