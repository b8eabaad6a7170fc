/*
 * Checks how text is measured in columns and laid into a grid of styled cells. Text goes in
 * through set_string, and the tests read it back as whole rows with row_text or cell by cell with
 * at. A wide character fills two cells, the right one with an empty symbol, so several tests check
 * that half of one is never left behind. The fixture's buffer starts at 0, 0; the last tests build
 * their own, one of them with an offset area.
 */
#include "term/buffer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace term {
namespace {

TEST(CharWidth, FollowsUnicodeProperties) {
  const struct {
    char32_t c;
    int width;
  } cases[] = {
      {U'a', 1},   {U'~', 1},   {U'é', 1}, {U'─', 1}, {0x257F, 1}, {U'●', 1},     {U'▲', 1},   {U'中', 2},
      {U'한', 2},  {U'Ａ', 2},  {U'ｱ', 1}, {U'😀', 2}, {0x0301, 0}, {0x200B, 0},   {0x200D, 0}, {0xFE0F, 0},
      {0x1160, 0}, {0x00AD, 1}, {0x1B, 1}, {0x9B, 1}, {0xD800, 1}, {0x110000, 1},
  };
  // The cast to unsigned makes a failure print the code point as a hex number.
  for (const auto& c : cases) EXPECT_EQ(char_width(c.c), c.width) << std::hex << unsigned(c.c);
}

TEST(TextWidth, CountsColumnsAsTheBufferDrawsThem) {
  const struct {
    std::string_view text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"中文x", 5},
      {"e\xCC\x81", 1},         // e + combining acute
      {"\xCC\x81", 0},          // a lone combining mark
      {"\xFF\xC3", 2},          // invalid bytes, one column each
      {"\xE4\xB8", 2},          // a cut-off wide character
      {"a\x1b[2Jb", 6},         // controls count as the replacement they are drawn as
      {"\xE2\x96\xB2 250", 5},  // ▲ 250
  };
  for (const auto& c : cases) EXPECT_EQ(text_width(c.text), c.width) << c.text;
}

class BufferTest : public ::testing::Test {
 protected:
  // Six columns by two rows, built afresh for each test, so valid columns are 0 to 5 and valid
  // rows 0 and 1.
  Buffer buf{Rect{0, 0, 6, 2}};
};

TEST_F(BufferTest, SetStringWritesTextAndLaysStyleOver) {
  buf.at(1, 0).bg = color::BLUE;
  const auto written = buf.set_string(0, 0, "abc", fg(color::RED).bold(), 10);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(buf.row_text(0), "abc   ");
  EXPECT_EQ(buf.at(0, 0).fg, color::RED);
  EXPECT_EQ(buf.at(0, 0).attrs, ATTR_BOLD);
  EXPECT_EQ(buf.at(1, 0).bg, color::BLUE) << "an unset colour of the style leaves the cell's colour";
  EXPECT_EQ(buf.at(3, 0), Cell{}) << "cells past the text are untouched";
}

TEST_F(BufferTest, SetStringCutsAtMaxWidthAndRightEdge) {
  EXPECT_EQ(buf.set_string(1, 0, "abcdef", Style{}, 2), 2);
  EXPECT_EQ(buf.row_text(0), " ab   ");
  // From column 3 only columns 3, 4 and 5 remain, so the limit of 100 is cut to 3.
  EXPECT_EQ(buf.set_string(3, 1, "abcdef", Style{}, 100), 3);
  EXPECT_EQ(buf.row_text(1), "   abc");
  EXPECT_EQ(buf.set_string(0, 2, "x", Style{}, 5), 0) << "a row outside the buffer";
  EXPECT_EQ(buf.set_string(6, 0, "x", Style{}, 5), 0) << "a column outside the buffer";
}

TEST_F(BufferTest, WideCharactersTakeTwoCellsAndAreNeverSplit) {
  EXPECT_EQ(buf.set_string(0, 0, "中文字", fg(color::GREEN), 6), 6);
  EXPECT_EQ(buf.at(0, 0).symbol, "中");
  EXPECT_EQ(buf.at(1, 0).symbol, "");
  EXPECT_EQ(buf.at(1, 0).fg, color::GREEN);
  EXPECT_EQ(buf.row_text(0), "中文字");

  // The a fills column 0 and 中 columns 1 and 2; the limit of 4 ends at column 3, which stays
  // blank, so 3 is returned.
  EXPECT_EQ(buf.set_string(0, 1, "a中文", Style{}, 4), 3) << "the second wide character would need column 4";
  EXPECT_EQ(buf.row_text(1), "a中   ");
  EXPECT_EQ(buf.set_string(4, 1, "x中", Style{}, 9), 1) << "a wide character never crosses the right edge";
  EXPECT_EQ(buf.row_text(1), "a中 x ");
}

TEST_F(BufferTest, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  buf.set_string(0, 0, "中文字", Style{}, 6);
  buf.set_string(1, 0, "x", Style{}, 1);  // right half of 中
  EXPECT_EQ(buf.row_text(0), " x文字");
  buf.set_string(2, 0, "y", Style{}, 1);  // left half of 文
  EXPECT_EQ(buf.row_text(0), " xy 字");
  EXPECT_EQ(buf.at(3, 0).symbol, " ");
  // The new character covers columns 3 and 4. Column 4 held the left half of the old one, so its
  // right half in column 5 must turn blank.
  buf.set_string(3, 0, "字", Style{}, 2);  // over the left half of the old 字
  EXPECT_EQ(buf.row_text(0), " xy字 ");
  EXPECT_EQ(buf.at(5, 0).symbol, " ");

  // A run of several characters from a right half to a left half: both outer halves blank.
  buf.set_string(0, 1, "中文字", Style{}, 6);
  EXPECT_EQ(buf.set_string(1, 1, "ab", Style{}, 2), 2);
  EXPECT_EQ(buf.row_text(1), " ab 字");
  EXPECT_EQ(buf.at(3, 1).symbol, " ");
}

TEST_F(BufferTest, HostileBytesBecomeReplacementCharacters) {
  EXPECT_EQ(buf.set_string(0, 0, "a\x1b[2J", Style{}, 6), 5);
  EXPECT_EQ(buf.row_text(0), "a\xEF\xBF\xBD[2J ");
  // Four bytes give three replacements, because C2 9B is one encoded character, U+009B.
  EXPECT_EQ(buf.set_string(0, 1, "\xFF\xC2\x9B\x7F", Style{}, 6), 3) << "invalid byte, C1 control, DEL";
  EXPECT_EQ(buf.row_text(1), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD   ");
}

TEST_F(BufferTest, ZeroWidthCharactersJoinThePreviousCell) {
  EXPECT_EQ(buf.set_string(0, 0, "e\xCC\x81x", Style{}, 6), 2);
  EXPECT_EQ(buf.at(0, 0).symbol, "e\xCC\x81");
  EXPECT_EQ(buf.at(1, 0).symbol, "x");
  EXPECT_EQ(buf.set_string(0, 1, "\xCC\x81y", Style{}, 6), 1) << "nothing to join: dropped";
  // The limit is one column: a fills it, the mark adds no width and joins a, and b is dropped.
  EXPECT_EQ(buf.set_string(4, 0,
                           "a\xCC\x81"
                           "b",
                           Style{}, 1),
            1);
  EXPECT_EQ(buf.at(4, 0).symbol, "a\xCC\x81") << "a mark after the last column that fits still joins it";
  EXPECT_EQ(buf.row_text(1), "y     ");

  std::string marks = "a";
  for (int i = 0; i < 1000; ++i) marks += "\xCC\x81";
  buf.set_string(2, 1, marks, Style{}, 1);
  EXPECT_LE(buf.at(2, 1).symbol.size(), 32u) << "a run of marks must not grow a cell without bound";
}

TEST_F(BufferTest, SetStyleIsClippedAndResetBlanksEverything) {
  // The rectangle reaches far past the 6 by 2 area; only columns 4 and 5 of row 1 lie in both.
  buf.set_style(Rect{4, 1, 10, 10}, Style{}.with_bg(color::CYAN).underline());
  EXPECT_EQ(buf.at(4, 1).bg, color::CYAN);
  EXPECT_EQ(buf.at(5, 1).attrs, ATTR_UNDERLINE);
  EXPECT_EQ(buf.at(3, 1), Cell{});
  EXPECT_EQ(buf.at(5, 0), Cell{});
  buf.set_string(0, 0, "中", fg(color::RED), 2);
  std::string marks = "a";  // a symbol too long for the string's own buffer
  for (int i = 0; i < 12; ++i) marks += "\xCC\x81";
  buf.set_string(3, 0, marks, Style{}, 1);
  // One byte for a and two for each of the 12 marks make up to 25. The check makes sure that reset
  // really meets a long symbol.
  ASSERT_GT(buf.at(3, 0).symbol.size(), 16u);
  buf.reset();
  for (std::uint16_t y = 0; y < 2; ++y)
    for (std::uint16_t x = 0; x < 6; ++x) EXPECT_EQ(buf.at(x, y), Cell{});
}

TEST(Buffer, OffsetAreaUsesAbsoluteCoordinates) {
  Buffer buf(Rect{10, 5, 3, 1});
  // The area spans columns 10 to 12, so from column 11 two characters fit; row_text starts at
  // column 10, which is still blank.
  EXPECT_EQ(buf.set_string(11, 5, "abcd", Style{}, 9), 2);
  EXPECT_EQ(buf.row_text(5), " ab");
  EXPECT_THROW(buf.at(9, 5), std::out_of_range);
  EXPECT_THROW(buf.at(10, 6), std::out_of_range);
  buf.resize(Rect{0, 0, 2, 2});
  EXPECT_EQ(buf.row_text(1), "  ");
  EXPECT_THROW(buf.line(2), std::out_of_range);
}

// Whatever the cells held before, and whatever their symbols' lengths, the copies are equal.
TEST(Buffer, CopiedCellsEqualTheirSources) {
  Buffer from(Rect{0, 0, 8, 1});
  std::string marks = "e";  // longer than the string's own buffer
  for (int i = 0; i < 12; ++i) marks += "\xCC\x81";
  from.set_string(0, 0, "a中", fg(color::RED).bold(), 3);
  from.set_string(3, 0, marks, Style{}.with_bg(color::BLUE), 1);
  from.set_string(4, 0, "─b", Style{}.underline(), 2);
  Buffer to(Rect{0, 0, 8, 1});
  // Column 2 here holds the long symbol and gets the empty right half of 中, while column 3 holds x
  // and gets the long symbol, so lengths change both ways.
  to.set_string(0, 0, "文" + marks + "xyz", fg(color::GREEN), 8);
  copy_cells(from.line(0), to.line(0));
  for (std::uint16_t x = 0; x < 8; ++x) EXPECT_EQ(to.at(x, 0), from.at(x, 0)) << "cell " << x;
  // Eight cells against seven: both lines must have the same length.
  EXPECT_THROW(copy_cells(from.line(0), to.line(0).first(7)), std::invalid_argument);
}

}  // namespace
}  // namespace term
