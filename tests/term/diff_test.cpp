#include "term/diff.hpp"

#include <gtest/gtest.h>

#include <random>

#include "term/widgets.hpp"
#include "term_emulator.hpp"

namespace term {
namespace {

// Every draw hides the cursor; a frame that changes nothing needs no synchronized update.
constexpr std::string_view IDLE = "\x1b[?25l";

std::string framed(std::string_view changes) {
  return std::string("\x1b[?2026h\x1b[?25l").append(changes).append("\x1b[?2026l");
}

TEST(RenderDiff, UnchangedFrameWritesOnlyTheCursorHide) {
  Buffer a(Rect{0, 0, 20, 5});
  a.set_string(0, 0, "same text", fg(color::RED).bold(), 20);
  Buffer b = a;
  EXPECT_EQ(render_diff(a, b), IDLE);
  EXPECT_EQ(render_diff(Buffer{}, Buffer{}), IDLE);
}

TEST(RenderDiff, OneChangedCellIsOneMoveItsStyleAndItsText) {
  const struct {
    Style style;
    std::string_view sgr;
  } cases[] = {
      {Style{}, ""},
      {fg(color::GREEN), "\x1b[38;5;2m"},
      {Style{}.with_bg(Color::rgb(20, 20, 28)), "\x1b[48;2;20;20;28m"},
      {fg(color::WHITE).bold().underline(), "\x1b[1;4;38;5;15m"},
      {fg(color::BLACK).with_bg(color::CYAN).bold(), "\x1b[1;38;5;0;48;5;6m"},
  };
  for (const auto& c : cases) {
    Buffer prev(Rect{0, 0, 10, 4});
    Buffer next = prev;
    next.set_string(4, 2, "X", c.style, 1);
    std::string want = "\x1b[3;5H";
    want.append(c.sgr).append("X");
    if (!c.sgr.empty()) want.append("\x1b[0m");
    EXPECT_EQ(render_diff(prev, next), framed(want)) << c.sgr;
  }
}

TEST(RenderDiff, ContiguousCellsShareOneCursorMoveCountingWideCharacters) {
  Buffer prev(Rect{0, 0, 12, 2});
  Buffer next = prev;
  next.set_string(1, 0, "a中b", Style{}, 10);  // columns 1, 2-3, 4
  next.set_string(7, 0, "z", Style{}, 1);
  next.set_string(0, 1, "q", Style{}, 1);
  EXPECT_EQ(render_diff(prev, next), framed("\x1b[1;2Ha中b\x1b[1;8Hz\x1b[2;1Hq"));
}

TEST(RenderDiff, OnlyChangedAttributesAreSent) {
  Buffer prev(Rect{0, 0, 6, 1});
  Buffer next = prev;
  next.set_string(0, 0, "a", fg(color::RED).bold(), 1);
  next.set_string(1, 0, "b", fg(color::RED).bold().underline(), 1);
  next.set_string(2, 0, "c", fg(color::RED).underline(), 1);
  next.set_string(3, 0, "d", Style{}.with_bg(color::BLUE).underline(), 1);
  next.set_string(4, 0, "e", Style{}, 1);
  EXPECT_EQ(render_diff(prev, next), framed("\x1b[1;1H\x1b[1;38;5;1ma\x1b[4mb\x1b[22mc\x1b[39;48;5;4md"
                                            "\x1b[24;49me"));
}

TEST(RenderDiff, ChangedSizeClearsAndDrawsEverythingThatIsNotBlank) {
  Buffer prev(Rect{0, 0, 4, 2});
  prev.set_string(0, 0, "old!", Style{}, 4);
  Buffer next(Rect{0, 0, 5, 2});
  next.set_string(0, 0, "ol", Style{}, 5);
  next.set_style(Rect{4, 1, 1, 1}, Style{}.with_bg(color::RED));
  EXPECT_EQ(render_diff(prev, next), framed("\x1b[0m\x1b[2J\x1b[1;1Hol\x1b[2;5H\x1b[48;5;1m \x1b[0m"));
}

TEST(RenderDiff, ReplacingAWideCharacterRewritesBothHalves) {
  Buffer prev(Rect{0, 0, 4, 1});
  prev.set_string(0, 0, "a中b", Style{}, 4);
  Buffer next(Rect{0, 0, 4, 1});
  next.set_string(0, 0, "ax", Style{}, 4);
  next.set_string(3, 0, "b", Style{}, 1);
  EXPECT_EQ(render_diff(prev, next), framed("\x1b[1;2Hx ")) << "the right half of 中 must be blanked too";
}

// Whatever the two frames hold, a screen that showed the first shows the second after the
// diff has been played on it.
TEST(RenderDiff, PlayedOnAScreenItReproducesTheNextFrame) {
  std::mt19937 rng(20261216);
  const std::string_view symbols[] = {"a", "b", " ", "中", "é", "e\xCC\x81", "─", "😀", "Z"};
  const Style styles[] = {Style{},
                          fg(color::RED),
                          fg(color::WHITE).bold(),
                          Style{}.with_bg(Color::rgb(20, 20, 28)),
                          fg(color::YELLOW).underline().with_bg(color::BLUE),
                          fg(Color::reset()).with_bg(Color::reset())};
  auto pick = [&](auto& arr) -> const auto& {
    return arr[rng() % std::size(arr)];
  };
  auto scribble = [&](Buffer& buf, int strokes) {
    const Rect a = buf.area();
    for (int i = 0; i < strokes; ++i) {
      const auto x = static_cast<std::uint16_t>(rng() % a.width);
      const auto y = static_cast<std::uint16_t>(rng() % a.height);
      std::string text;
      for (int n = rng() % 5; n >= 0; --n) text += pick(symbols);
      if (rng() % 4 == 0)
        buf.set_style(Rect{x, y, static_cast<std::uint16_t>(rng() % 4), 1}, pick(styles));
      else
        buf.set_string(x, y, text, pick(styles), static_cast<std::uint16_t>(1 + rng() % 8));
    }
  };

  for (int round = 0; round < 400; ++round) {
    const bool resize = round % 5 == 0;
    Buffer prev(
        Rect{0, 0, static_cast<std::uint16_t>(3 + rng() % 10), static_cast<std::uint16_t>(1 + rng() % 4)});
    scribble(prev, 12);
    Buffer next = prev;
    if (resize)
      next = Buffer(
          Rect{0, 0, static_cast<std::uint16_t>(prev.area().width + 1 + rng() % 5), prev.area().height});
    scribble(next, rng() % 6);

    emu::Screen screen(next.area().width, next.area().height);
    if (!resize)
      screen.load(prev);
    else
      screen.scramble();
    screen.play(render_diff(prev, next));
    ASSERT_EQ(screen.mismatch(next), "") << "round " << round;
    EXPECT_TRUE(screen.pen_is_default()) << "every frame leaves the pen as it found it";
  }
}

}  // namespace
}  // namespace term
