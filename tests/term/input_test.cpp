#include "term/input.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "pty.hpp"

namespace term {
namespace {

using std::chrono::milliseconds;

// Generous: the events are already there; this only bounds a broken wait.
constexpr milliseconds WAIT{2000};

TEST(Input, DeliversDecodedEventsFromTheTerminal) {
  test::Pty pty(80, 24);
  pty.raw_slave();
  Input in(pty.slave());
  pty.type("q\x1b[A\x1b[<0;5;6M");
  EXPECT_EQ(in.next(WAIT), Event{KeyEvent::character('q')});
  EXPECT_EQ(in.next(WAIT), Event{KeyEvent::named(KeyCode::Up)});
  EXPECT_EQ(in.next(WAIT), Event{(MouseEvent{MouseKind::Down, MouseButton::Left, 4, 5, MOD_NONE})});
  EXPECT_EQ(in.next(milliseconds{20}), std::nullopt) << "no input: nothing after the wait";

  pty.type("\x1b");
  EXPECT_EQ(in.next(WAIT), Event{KeyEvent::named(KeyCode::Esc)}) << "a lone Esc with nothing behind it";
}

// A slow link delivers a mouse report in pieces: the first read holds only the Esc, or Esc
// and "[". Read on its own that is a key (Esc clears the search; Alt+[ and then digits that
// switch tabs); waited for, it is the report.
TEST(Input, SequenceSplitAcrossReadsIsOneEvent) {
  test::Pty pty(80, 24);
  pty.raw_slave();
  Input in(pty.slave());
  const std::string report = "\x1b[<0;5;6M";
  for (std::size_t cut : {1, 2}) {
    pty.type(report.substr(0, cut));
    EXPECT_EQ(in.next(milliseconds{5}), std::nullopt) << "cut at " << cut << ": the rest is awaited";
    pty.type(report.substr(cut));
    EXPECT_EQ(in.next(WAIT), Event{(MouseEvent{MouseKind::Down, MouseButton::Left, 4, 5, MOD_NONE})})
        << "cut at " << cut;
    EXPECT_EQ(in.next(milliseconds{0}), std::nullopt) << "cut at " << cut << ": nothing typed";
  }
}

TEST(Input, ResizeSignalWakesTheWait) {
  test::Pty pty(80, 24);
  struct sigaction before {};
  ::sigaction(SIGWINCH, nullptr, &before);
  {
    Input in(pty.slave());
    EXPECT_THROW(Input{pty.slave()}, std::logic_error) << "one at a time";
    pty.resize(50, 20);
    ::raise(SIGWINCH);
    EXPECT_EQ(in.next(WAIT), Event{(ResizeEvent{50, 20})});
    EXPECT_EQ(in.next(milliseconds{0}), std::nullopt) << "one signal, one event";
  }
  struct sigaction after {};
  ::sigaction(SIGWINCH, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is back";
  Input again(pty.slave());  // and a new one may be made
}

TEST(Input, EndOfInputIsAnError) {
  test::Pty pty(80, 24);
  Input in(pty.slave());
  pty.close_master();
  EXPECT_THROW(in.next(WAIT), std::system_error);
}

}  // namespace
}  // namespace term
