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

TEST(RenderDiff, AsciiCellsShareOneCursorMoveAndOtherCellsAreFollowedByAColumn) {
  Buffer prev(Rect{0, 0, 12, 2});
  Buffer next = prev;
  next.set_string(1, 0, "a中b", Style{}, 10);  // columns 1, 2-3, 4
  next.set_string(7, 0, "z", Style{}, 1);
  next.set_string(0, 1, "q", Style{}, 1);
  // 中 is written over erased cells, and the cell after it is placed by its column: the
  // terminal may measure 中 otherwise. A gap in the same line is a column move too.
  EXPECT_EQ(render_diff(prev, next), framed("\x1b[1;2Ha\x1b[2X中\x1b[5Gb\x1b[8Gz\x1b[2;1Hq"));
}

// Unassigned code points and noncharacters have no glyph, and terminals measure them each their
// own way; they go out as U+FFFD. Characters that exist go out as they are, over erased cells.
TEST(RenderDiff, CodePointsThatAreNoCharacterAreSentAsReplacement) {
  const struct {
    std::string_view text;
    std::string_view sent;
  } cases[] = {
      {"\u0378", "\x1b[X\uFFFD"},           // unassigned
      {"\uFFFE", "\x1b[X\uFFFD"},           // noncharacters
      {"\uFDD0", "\x1b[X\uFFFD"},           //
      {"\U0010FFFF", "\x1b[X\uFFFD"},       //
      {"\U0001FAE8", "\x1b[2X\U0001FAE8"},  // an emoji of Unicode 15
      {"\uE000", "\x1b[X\uE000"},           // private use: a character by agreement
      {"\u00E9", "\x1b[X\u00E9"},           //
  };
  for (const auto& c : cases) {
    Buffer prev(Rect{0, 0, 4, 1});
    Buffer next = prev;
    next.set_string(1, 0, c.text, Style{}, 4);
    EXPECT_EQ(render_diff(prev, next), framed(std::string("\x1b[1;2H").append(c.sent))) << c.text;
  }
}

// A terminal on older Unicode tables: it does not know these code points (and, like tmux,
// gives them no cell) and it draws 中 one cell wide.
int older_tables(char32_t c) {
  switch (c) {
    case 0x0378:   // unassigned
    case 0xFFFE:   // a noncharacter
    case 0x1FAE8:  // an emoji of Unicode 15
      return -1;
    case 0x4E2D:
      return 1;
    default:
      return char_width(c);
  }
}

// A terminal that draws ─ and é, East Asian ambiguous characters, two cells wide.
int ambiguous_wide(char32_t c) {
  return c == 0x2500 || c == 0x00E9 ? 2 : char_width(c);
}

// A table row on the stripe background: every cell differs from the frame before, so the
// changes are one run from the first column to the last.
Buffer striped_row() {
  Buffer row(Rect{0, 0, 48, 1});
  row.set_style(row.area(), Style{}.with_bg(Color::rgb(20, 20, 28)));
  const std::pair<std::uint16_t, std::string_view> cells[] = {
      {0, " X\u0378Y"}, {8, " \uFFFEQ"}, {16, " E\U0001FAE8!"}, {24, " 中b"}, {32, " a─b─c"}, {40, " éx"}};
  for (auto [x, text] : cells) row.set_string(x, 0, text, fg(color::WHITE).bold(), 7);
  return row;
}

TEST(RenderDiff, ColumnsStayInPlaceOnATerminalThatMeasuresCharactersNarrower) {
  const Buffer next = striped_row();
  Buffer digits(next.area());
  for (std::uint16_t x = 0; x < 48; ++x) digits.set_string(x, 0, std::to_string(x % 10), Style{}, 1);
  for (const Buffer& prev : {Buffer{}, digits}) {
    emu::Screen screen(48, 1, older_tables);
    if (prev.area() == next.area()) screen.load(prev);
    screen.play(render_diff(prev, next));
    // The columns hold what the frame puts there; what the terminal could not draw, or drew
    // narrower, leaves blanks in the stripe, not digits of the frame before.
    EXPECT_EQ(screen.mismatch(next), "") << (prev.area().width ? "after a frame of digits" : "first frame");
  }
}

TEST(RenderDiff, ColumnsStayInPlaceOnATerminalThatMeasuresCharactersWider) {
  const Buffer next = striped_row();
  emu::Screen screen(48, 1, ambiguous_wide);
  screen.play(render_diff(Buffer{}, next));
  ASSERT_EQ(screen.error(), "");
  // A character drawn wider than the toolkit measures it is lost under the cell after it;
  // every other cell is where the frame puts it.
  for (std::uint16_t x = 0; x < 48; ++x) {
    const std::string& want = next.at(x, 0).symbol;
    if (want == "─" || want == "é") continue;
    EXPECT_EQ(screen.at(x, 0).symbol, emu::sent_symbol(want)) << "column " << x;
  }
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
// diff has been played on it, on a terminal that measures characters as the toolkit does and
// on one with older tables.
TEST(RenderDiff, PlayedOnAScreenItReproducesTheNextFrame) {
  std::mt19937 rng(20261216);
  const std::string_view symbols[] = {"a", "b", " ",      "中",     "é",          "e\xCC\x81", "─",
                                      "😀", "Z", "\u0378", "\uFFFE", "\U0001FAE8", "\uE000"};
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

  for (const emu::Widths terminal : {emu::Widths{char_width}, emu::Widths{older_tables}}) {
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

      emu::Screen screen(next.area().width, next.area().height, terminal);
      if (!resize)
        screen.load(prev);
      else
        screen.scramble();
      screen.play(render_diff(prev, next));
      ASSERT_EQ(screen.mismatch(next), "")
          << (terminal == older_tables ? "older tables, " : "") << "round " << round;
      EXPECT_TRUE(screen.pen_is_default()) << "every frame leaves the pen as it found it";
    }
  }
}

}  // namespace
}  // namespace term
