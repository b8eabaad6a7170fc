#pragma once
// Widgets: they only draw into a Buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "term/buffer.hpp"

namespace term {

struct Span {
  std::string text;
  Style style;
};
using Line = std::vector<Span>;

// Single-line borders on all four sides, an optional title on the top border at the left
// (after the corner) and one on the bottom border at the right (before the corner).
struct Block {
  Line title_top_left;
  Line title_bottom_right;
  Style border_style;
};
// Draws the block over `area` and returns its inner rectangle.
Rect draw_block(Buffer& buf, Rect area, const Block& block);

// Lines of styled spans, left aligned, not wrapped, cut at the right edge; lines beyond the
// area's height are not drawn.
void draw_paragraph(Buffer& buf, Rect area, const std::vector<Line>& lines);

struct TableCell {
  std::string text;
  Style style;
};
struct TableRow {
  std::vector<TableCell> cells;
  Style style;  // laid across the whole width of the table, under the cells' own styles
};
// Fixed column widths laid out from the left with `column_spacing` blank columns between
// neighbours; cells are cut at their column's edge; columns that do not fit are cut at the
// area's right edge. The header takes the first line, then one line per row while they fit.
struct Table {
  std::vector<std::uint16_t> widths;
  TableRow header;
  std::vector<TableRow> rows;
  std::uint16_t column_spacing = 1;
};
void draw_table(Buffer& buf, Rect area, const Table& table);
// One line of such a table: `row` drawn on line y of `area` with the table's widths and
// spacing (its header and rows are not looked at).
void draw_table_row(Buffer& buf, Rect area, const Table& table, const TableRow& row, std::uint16_t y);

}  // namespace term
