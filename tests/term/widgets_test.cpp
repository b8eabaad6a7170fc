/*
 * Checks the drawing helpers on small in-memory buffers, without a terminal. Each drawing test
 * fills a Buffer through draw_block, draw_paragraph or draw_table, then compares the text of whole
 * rows and samples single cells for colours and attributes. Expected texts count columns, not
 * bytes: a CJK character takes two cells but appears once in the row text. The last test needs no
 * buffer, because split_vertical only computes rectangles.
 */
#include "term/widgets.hpp"

#include <gtest/gtest.h>

namespace term {
namespace {

std::vector<std::string> rows(const Buffer& buf) {
  std::vector<std::string> out;
  for (std::uint16_t y = buf.area().y; y < buf.area().bottom(); ++y) out.push_back(buf.row_text(y));
  return out;
}

const Style GRAY = fg(color::DARK_GRAY);

// The block sits one cell inside the buffer, so drawing outside its rectangle would show in the
// blank rim. The second title list goes on the bottom border, right-aligned: " v1 " takes columns
// 6 to 9, just before the corner at 10. Cell (5, 4) is therefore still border and (7, 4) is the
// "v".
TEST(Block, BordersTitlesAndInnerArea) {
  Buffer buf(Rect{0, 0, 12, 5});
  Block block{{{" Top ", Style{}}}, {{" v1 ", GRAY}}, fg(color::YELLOW)};
  const Rect inner = draw_block(buf, Rect{1, 1, 10, 4}, block);
  EXPECT_EQ(inner, (Rect{2, 2, 8, 2}));
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
                           "            ",
                           " ┌ Top ───┐ ",
                           " │        │ ",
                           " │        │ ",
                           " └──── v1 ┘ ",
                       }));
  EXPECT_EQ(buf.at(1, 1).fg, color::YELLOW);
  EXPECT_EQ(buf.at(3, 1).fg, color::YELLOW) << "a title without colour keeps the border's";
  EXPECT_EQ(buf.at(7, 4).fg, color::DARK_GRAY);
  EXPECT_EQ(buf.at(5, 4).fg, color::YELLOW);
  EXPECT_EQ(buf.at(2, 2), Cell{}) << "the inside is left alone";
}

// Eight columns leave six between the corners. Both titles lose their tail, also the right-aligned
// one: " v0.9.187 " becomes " v0.9.", not its last six characters.
TEST(Block, TitlesAreCutAtTheBorder) {
  Buffer buf(Rect{0, 0, 8, 3});
  Block block{{{" glintmoss", Style{}}}, {{" v0.9.187 ", GRAY}}, Style{}};
  EXPECT_EQ(draw_block(buf, buf.area(), block), (Rect{1, 1, 6, 1}));
  EXPECT_EQ(rows(buf), (std::vector<std::string>{"┌ glint┐", "│      │", "└ v0.9.┘"}));
}

// A 2x2 block is all border, and one row or column cannot hold two borders. The inside must come
// out empty rather than wrap around in unsigned arithmetic.
TEST(Block, TooSmallAreasGiveAnEmptyInside) {
  for (const Rect r : {Rect{0, 0, 2, 2}, Rect{0, 0, 1, 5}, Rect{0, 0, 5, 1}, Rect{0, 0, 0, 0}}) {
    Buffer buf(Rect{0, 0, 5, 5});
    EXPECT_TRUE(draw_block(buf, r, Block{{{"title", Style{}}}, {{"t", Style{}}}, Style{}}).empty());
  }
}

// The area covers columns 1 to 8. In the first line the last span starts at column 7, so only "▲ "
// of it fits. In the second, "ab" and three wide characters fill all eight columns and "x" has no
// room. The height of 2 drops the remaining lines.
TEST(Paragraph, SpansInOrderCutAtTheRightEdge) {
  Buffer buf(Rect{0, 0, 10, 3});
  const std::vector<Line> lines = {
      {{"●", fg(color::GREEN)}, {" Up  ", Style{}}, {"▲ 250", fg(color::GREEN)}},
      {{"ab", Style{}}, {"中文字", fg(color::RED)}, {"x", Style{}}},
      {},
      {{"never drawn", Style{}}},
  };
  draw_paragraph(buf, Rect{1, 0, 8, 2}, lines);
  EXPECT_EQ(rows(buf), (std::vector<std::string>{" ● Up  ▲  ", " ab中文字 ", "          "}));
  EXPECT_EQ(buf.at(1, 0).fg, color::GREEN);
  EXPECT_EQ(buf.at(2, 0).fg, Color{});
  EXPECT_EQ(buf.at(7, 0).fg, color::GREEN);
  EXPECT_EQ(buf.at(3, 1).fg, color::RED);

  // "abcd" leaves one free cell and "中" needs two, so it is dropped whole. The "x" would fit in
  // that cell but must not move up into it.
  Buffer narrow(Rect{0, 0, 5, 1});
  draw_paragraph(narrow, narrow.area(), {{{"abcd", Style{}}, {"中", Style{}}, {"x", Style{}}}});
  EXPECT_EQ(narrow.row_text(0), "abcd ") << "after a piece cut at the edge nothing else shows";
}

// Widths 3, 4 and 2 with a spacing of 1 put the columns at 0, 4 and 9. "abcdef" is cut to three
// cells, and "中文字" to the two characters that fit in four. Three lines hold the header and two
// rows, so "beyond" is dropped.
TEST(Table, FixedColumnsWithSpacingAndRowStyles) {
  Buffer buf(Rect{0, 0, 16, 4});
  const Style header = fg(color::WHITE).bold().underline();
  const Style stripe = Style{}.with_bg(Color::rgb(20, 20, 28));
  Table table{{3, 4, 2},
              {{{" A", Style{}}, {" B", Style{}}, {" C", Style{}}}, header},
              {
                  {{{"abcdef", fg(color::RED)}, {"中文字", Style{}}, {"z", Style{}}}, Style{}},
                  {{{"x", Style{}}}, stripe},
                  {{{"beyond", Style{}}}, Style{}},
              },
              1};
  draw_table(buf, Rect{0, 1, 16, 3}, table);
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
                           "                ",
                           " A   B    C     ",
                           "abc 中文 z      ",
                           "x               ",
                       }));
  // Row styles reach across all 16 columns, past the last table column, which ends at 10.
  for (std::uint16_t x = 0; x < 16; ++x) {
    EXPECT_EQ(buf.at(x, 1).fg, color::WHITE) << x;
    EXPECT_EQ(buf.at(x, 1).attrs, ATTR_BOLD | ATTR_UNDERLINE) << x;
    EXPECT_EQ(buf.at(x, 3).bg, Color::rgb(20, 20, 28)) << x;
    EXPECT_EQ(buf.at(x, 2).bg, Color{}) << x;
  }
  EXPECT_EQ(buf.at(2, 2).fg, color::RED);
  EXPECT_EQ(buf.at(3, 2).fg, Color{}) << "the blank column between takes no cell style";
}

// The area ends at column 8. The second column starts at 2 + 4 + 1 = 7 and keeps two characters;
// the third would start at 12 and is left out.
TEST(Table, ColumnsAreCutAtTheRightEdge) {
  Buffer buf(Rect{0, 0, 20, 2});
  Table table{{4, 4, 4}, {{{"hhhh", Style{}}, {"iiii", Style{}}, {"jjjj", Style{}}}, fg(color::CYAN)}, {}, 1};
  draw_table(buf, Rect{2, 0, 7, 2}, table);
  EXPECT_EQ(buf.row_text(0), "  hhhh ii           ");
  EXPECT_EQ(buf.at(8, 0).fg, color::CYAN);
  EXPECT_EQ(buf.at(9, 0).fg, Color{}) << "nothing past the area";
  EXPECT_EQ(buf.row_text(1), std::string(20, ' ')) << "no rows: the header alone";
}

TEST(SplitVertical, StripesFromTheTop) {
  const struct {
    Rect area;
    std::vector<std::uint16_t> heights;  // for Length 6, Fill
  } two[] = {
      {Rect{0, 0, 80, 40}, {6, 34}},
      {Rect{0, 0, 80, 6}, {6, 0}},
      {Rect{0, 0, 80, 5}, {5, 0}},
      {Rect{0, 0, 80, 0}, {0, 0}},
  };
  // The fixed part is served first and shrinks only when the area is shorter than it: of 5 lines,
  // Length 6 takes 5 and Fill gets 0. Both parts are returned even when empty.
  for (const auto& c : two) {
    const auto parts = split_vertical(c.area, {Constraint::length(6), Constraint::fill()});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (Rect{0, 0, 80, c.heights[0]}));
    EXPECT_EQ(parts[1], (Rect{0, c.heights[0], 80, c.heights[1]}));
  }
  // Tab line, gap, table, footer inside a box.
  const auto four = split_vertical(Rect{1, 7, 50, 10}, {Constraint::length(1), Constraint::length(1),
                                                        Constraint::fill(), Constraint::length(1)});
  EXPECT_EQ(four, (std::vector<Rect>{{1, 7, 50, 1}, {1, 8, 50, 1}, {1, 9, 50, 7}, {1, 16, 50, 1}}));
  // Two lines are used up by the first two lengths. The fill and the last length get height 0 at y
  // = 2, so callers can still index four parts.
  const auto short_area = split_vertical(Rect{0, 0, 5, 2}, {Constraint::length(1), Constraint::length(1),
                                                            Constraint::fill(), Constraint::length(1)});
  EXPECT_EQ(short_area, (std::vector<Rect>{{0, 0, 5, 1}, {0, 1, 5, 1}, {0, 2, 5, 0}, {0, 2, 5, 0}}));
  // Two fills share 7 lines as 4 and 3: the odd line goes to the earlier one.
  const auto fills = split_vertical(Rect{0, 0, 5, 7}, {Constraint::fill(), Constraint::fill()});
  EXPECT_EQ(fills, (std::vector<Rect>{{0, 0, 5, 4}, {0, 4, 5, 3}}));
}

}  // namespace
}  // namespace term
