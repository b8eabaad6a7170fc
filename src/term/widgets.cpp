#include "term/widgets.hpp"

#include <algorithm>
#include <string>

namespace term {

namespace {

// Writes the spans from (x, y) rightwards up to `right` (one past); stops for good at the
// first span that does not fit whole, so nothing after a cut piece shows.
void draw_line(Buffer& buf, std::uint16_t x, std::uint16_t y, std::uint16_t right, const Line& line) {
  for (const auto& span : line) {
    if (x >= right) return;
    const auto room = static_cast<std::uint16_t>(right - x);
    const auto written = buf.write_text(x, y, span.text, span.style, room);
    if (!written.whole) return;
    x = static_cast<std::uint16_t>(x + written.columns);
  }
}

std::size_t line_width(const Line& line) {
  std::size_t w = 0;
  for (const auto& span : line) w += text_width(span.text);
  return w;
}

void put(Buffer& buf, std::uint16_t x, std::uint16_t y, std::string_view symbol, const Style& style) {
  buf.set_string(x, y, symbol, style, 1);
}

}  // namespace

Rect draw_block(Buffer& buf, Rect area, const Block& block) {
  area = area.intersect(buf.area());
  if (area.empty()) return Rect{area.x, area.y, 0, 0};
  const std::uint16_t x0 = area.x;
  const std::uint16_t y0 = area.y;
  const auto x1 = static_cast<std::uint16_t>(area.right() - 1);
  const auto y1 = static_cast<std::uint16_t>(area.bottom() - 1);
  const Style& bs = block.border_style;

  // Each edge in one write: the same cells as a write per cell, without a call per cell. The
  // corner columns get their "│" and corner below.
  if (area.width > 2) {
    const auto inner_width = static_cast<std::uint16_t>(area.width - 2);
    std::string edge;
    edge.reserve(std::size_t{inner_width} * 3);
    for (std::uint16_t i = 0; i < inner_width; ++i) edge += "─";
    buf.set_string(static_cast<std::uint16_t>(x0 + 1), y0, edge, bs, inner_width);
    buf.set_string(static_cast<std::uint16_t>(x0 + 1), y1, edge, bs, inner_width);
  }
  for (std::uint16_t y = y0; y <= y1; ++y) {
    put(buf, x0, y, "│", bs);
    put(buf, x1, y, "│", bs);
  }
  put(buf, x0, y0, "┌", bs);
  put(buf, x1, y0, "┐", bs);
  put(buf, x0, y1, "└", bs);
  put(buf, x1, y1, "┘", bs);

  if (area.width > 2) {
    const auto inner_left = static_cast<std::uint16_t>(x0 + 1);
    draw_line(buf, inner_left, y0, x1, block.title_top_left);
    if (area.height > 1 && !block.title_bottom_right.empty()) {
      // Ends before the corner; a title wider than the border starts after the left corner
      // and is cut like the top one.
      const std::size_t room = static_cast<std::size_t>(x1 - inner_left);
      const std::size_t w = line_width(block.title_bottom_right);
      const auto start = static_cast<std::uint16_t>(w >= room ? inner_left : x1 - w);
      draw_line(buf, start, y1, x1, block.title_bottom_right);
    }
  }
  return area.inner(1);
}

void draw_paragraph(Buffer& buf, Rect area, const std::vector<Line>& lines) {
  area = area.intersect(buf.area());
  if (area.empty()) return;
  std::uint16_t y = area.y;
  for (const auto& line : lines) {
    if (y >= area.bottom()) break;
    draw_line(buf, area.x, y, area.right(), line);
    ++y;
  }
}

void draw_table_row(Buffer& buf, Rect area, const Table& table, const TableRow& row, std::uint16_t y) {
  area = area.intersect(buf.area());
  if (area.empty() || y < area.y || y >= area.bottom()) return;
  buf.set_style(Rect{area.x, y, area.width, 1}, row.style);
  int x = area.x;
  for (std::size_t i = 0; i < table.widths.size() && x < area.right(); ++i) {
    const auto width = static_cast<std::uint16_t>(std::min<int>(table.widths[i], area.right() - x));
    if (i < row.cells.size())
      buf.set_string(static_cast<std::uint16_t>(x), y, row.cells[i].text, row.cells[i].style, width);
    x += table.widths[i] + table.column_spacing;
  }
}

void draw_table(Buffer& buf, Rect area, const Table& table) {
  area = area.intersect(buf.area());
  if (area.empty()) return;
  draw_table_row(buf, area, table, table.header, area.y);
  std::uint16_t y = area.y + 1;
  for (const auto& row : table.rows) {
    if (y >= area.bottom()) break;
    draw_table_row(buf, area, table, row, y);
    ++y;
  }
}

}  // namespace term
