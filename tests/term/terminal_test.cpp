#include "term/terminal.hpp"

#include <gtest/gtest.h>

#include "pty.hpp"
#include "term/widgets.hpp"

namespace term {
namespace {

// The cursor hide that every draw writes, and nothing else.
constexpr std::string_view IDLE = "\x1b[?25l";

TEST(Terminal, DrawsOnlyChangesAndRedrawsAllAfterAResize) {
  test::Pty pty(12, 3);
  pty.raw_slave();
  std::string title = "one";
  Rect seen;
  auto step = [&](Buffer& b) {
    seen = b.area();
    draw_paragraph(b, b.area(), {{{title, fg(color::GREEN)}}});
  };
  {
    Terminal t(pty.slave());
    t.draw(step);
    EXPECT_EQ(seen, (Rect{0, 0, 12, 3}));
    EXPECT_EQ(pty.drain(), "\x1b[?2026h\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H\x1b[38;5;2mone\x1b[0m\x1b[?2026l")
        << "the first frame clears the screen";

    t.draw(step);
    EXPECT_EQ(pty.drain(), IDLE);

    title = "onE";
    t.draw(step);
    EXPECT_EQ(pty.drain(), "\x1b[?2026h\x1b[?25l\x1b[1;3H\x1b[38;5;2mE\x1b[0m\x1b[?2026l");

    pty.resize(5, 2);
    t.draw(step);
    EXPECT_EQ(seen, (Rect{0, 0, 5, 2}));
    EXPECT_EQ(pty.drain(), "\x1b[?2026h\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H\x1b[38;5;2monE\x1b[0m\x1b[?2026l");
  }
  EXPECT_EQ(pty.drain(), "") << "the cursor is the session's to show again";
}

TEST(Terminal, EmptyFirstFrameStillClearsAndFailuresThrow) {
  test::Pty pty(4, 1);
  pty.raw_slave();
  Terminal t(pty.slave());
  t.draw([](Buffer&) {});
  EXPECT_EQ(pty.drain(), std::string("\x1b[?2026h\x1b[?25l\x1b[0m\x1b[2J\x1b[?2026l"));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Terminal not_a_tty(fds[1]);
  bool ran = false;
  EXPECT_THROW(not_a_tty.draw([&](Buffer&) { ran = true; }), std::system_error);
  EXPECT_FALSE(ran);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A turn whose state did not change keeps the cells on the terminal: the step is not run and
// only the idle cursor hide goes out. A new size, or a frame that never reached the terminal,
// is drawn whatever `unchanged` would say, and it is not even asked then. Either way the draw
// tells the size it stands at (the loop's page size comes from it).
TEST(Terminal, KeepsTheLastFrameOnlyWhereItStillStands) {
  test::Pty pty(12, 3);
  pty.raw_slave();
  std::string title = "one";
  int steps = 0;
  int asked = 0;
  auto step = [&](Buffer& b) {
    ++steps;
    draw_paragraph(b, b.area(), {{{title, {}}}});
  };
  auto unchanged = [&] {
    ++asked;
    return true;
  };
  Terminal t(pty.slave());
  t.draw(step, unchanged);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(asked, 0) << "nothing is on the terminal yet";
  pty.drain();

  title = "two";  // a change the step would show, hidden from `unchanged` on purpose
  EXPECT_EQ(t.draw(step, unchanged), (Size{12, 3})) << "a kept frame tells its size too";
  EXPECT_EQ(steps, 1) << "kept frame: the step does not run";
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(pty.drain(), IDLE);

  t.draw(step, [] { return false; });
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(pty.drain(), "\x1b[?2026h\x1b[?25l\x1b[1;1Htwo\x1b[?2026l");

  pty.resize(6, 2);
  EXPECT_EQ(t.draw(step, unchanged), (Size{6, 2}));
  EXPECT_EQ(steps, 3) << "a new size is always drawn";
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(pty.drain(), "\x1b[?2026h\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1Htwo\x1b[?2026l");
}

TEST(Terminal, AKeptFrameThatCannotBeWrittenThrows) {
  test::Pty pty(4, 1);
  pty.raw_slave();
  Terminal t(pty.slave());
  int steps = 0;
  auto step = [&](Buffer& b) {
    ++steps;
    draw_paragraph(b, b.area(), {{{"x", {}}}});
  };
  t.draw(step, [] { return true; });
  pty.drain();
  pty.close_master();  // every later write fails
  EXPECT_THROW(t.draw(step, [] { return true; }), std::system_error);
  EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace term
