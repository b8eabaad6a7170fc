/*
 * Turns the App's rows into the boxed table on screen: tab line, blank gap, header, visible rows
 * and footer. `render_table` picks the after-hours or main list by the active tab and
 * `draw_table_box` takes a list its caller has chosen; both go through `draw_rows`, which splits
 * the box, computes the window from the scroll position, fetches those rows and writes one screen
 * line for each. The row builders format cells in the order of the header and width tables above
 * them. Nothing here changes the App; the state carried from one frame to the next is the caller's
 * optional `KeptTable`.
 */
#include "ui/table.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "state/tabs.hpp"
#include "ui/format.hpp"
#include "ui/layout.hpp"

namespace scanner {

namespace {

using term::Line;
using term::Style;
using term::TableCell;
using term::TableRow;
namespace color = term::color;

// Widths, headers and the cells pushed by `main_row` are matched by position only, so a column is
// added, moved or removed in all three together. Each width counts one column beyond the padded
// text: an 8 goes with cells padded to 7, a 7 with cells padded to 6.
const std::vector<std::uint16_t> MAIN_WIDTHS = {7, 8, 8, 8, 7, 8, 8, 7, 8, 7};
const std::vector<const char*> MAIN_HEADERS = {" Sym   ",  " Last   ", " Chg%   ", " Vol    ", " RVol  ",
                                               " Gap%   ", " HOD    ", " HOD#  ",  " $Vol   ", " VPM   "};
// The same pairing by position holds here with the cells of `ah_row`.
const std::vector<std::uint16_t> AH_WIDTHS = {7, 8, 8, 8, 8, 8};
const std::vector<const char*> AH_HEADERS = {" Sym   ",  " Last   ", " Chg%   ",
                                             " Prev   ", " Vol    ", " $Vol   "};

// A symbol can be any length; only what can reach the cell's six columns is padded and copied.
TableCell sym_cell(const std::string& sym) {
  return {pad_cell(term::reachable_part(sym, 6), 6, Align::Left), term::fg(color::WHITE).bold()};
}
// A number right-aligned in the seven columns before a cell's separator, in the default style.
TableCell number_cell(const std::string& text) {
  return {pad_cell(text, 7, Align::Right), {}};
}
// An absent percentage becomes a dark grey dash, so it can't be mistaken for a real 0%.
TableCell pct_cell(const std::optional<double>& v) {
  if (!v) return {pad_cell("-", 7, Align::Right), term::fg(color::DARK_GRAY)};
  return {pad_cell(fmt_pct(*v), 7, Align::Right), signed_color(*v)};
}

TableRow header_row(const std::vector<const char*>& texts, term::Color color) {
  TableRow row;
  for (const char* t : texts) row.cells.push_back({t, {}});
  row.style = term::fg(color).bold().underline();
  return row;
}

// Odd screen positions of the window are shaded, whatever the row's place in the list.
Style row_shade(std::size_t k) {
  // `k` counts from the top row on screen, so the shading stays put while the list scrolls:
  // positions 1, 3, 5 are shaded whichever rows land there.
  return k % 2 == 1 ? Style{}.with_bg(ROW_SHADE) : Style{};
}

// `k` is the row's place in the window and affects only the shade. The cells must be pushed in the
// order of `MAIN_HEADERS`.
TableRow main_row(const SymbolRow& r, std::size_t k) {
  TableRow row;
  row.style = row_shade(k);
  row.cells.reserve(10);
  row.cells.push_back(sym_cell(r.sym));
  row.cells.push_back(number_cell(fmt_price(r.last)));
  row.cells.push_back(pct_cell(r.chg));
  row.cells.push_back(number_cell(fmt_volume(r.vol)));
  // A relative volume of exactly 2.0 already counts as high and turns cyan; 1.99 stays white. A
  // missing one is a dash, padded to 6 because this column is 7 wide.
  if (r.rvol)
    row.cells.push_back({pad_cell(fmt_multiple(*r.rvol), 6, Align::Right),
                         term::fg(*r.rvol >= 2.0 ? color::CYAN : color::WHITE)});
  else
    row.cells.push_back({pad_cell("-", 6, Align::Right), term::fg(color::DARK_GRAY)});
  row.cells.push_back(pct_cell(r.gap));
  row.cells.push_back(number_cell(fmt_price(r.hod)));
  // A count of zero is still printed, but dimmed, so that rows with at least one stand out in
  // yellow.
  row.cells.push_back({pad_cell(std::to_string(r.hodc), 6, Align::Right),
                       term::fg(r.hodc != 0 ? color::YELLOW : color::DARK_GRAY)});
  row.cells.push_back(number_cell(fmt_dollars(r.dvol)));
  row.cells.push_back({pad_cell(fmt_volume(r.vpm), 6, Align::Right), {}});
  return row;
}

TableRow ah_row(const AhRow& r, std::size_t k) {
  TableRow row;
  row.style = row_shade(k);
  row.cells.reserve(6);
  row.cells.push_back(sym_cell(r.sym));
  row.cells.push_back(number_cell(fmt_price(r.last)));
  row.cells.push_back({pad_cell(fmt_pct(r.chg), 7, Align::Right), signed_color(r.chg)});
  row.cells.push_back({pad_cell(fmt_price(r.prev), 7, Align::Right), term::fg(color::DARK_GRAY)});
  row.cells.push_back(number_cell(fmt_volume(r.vol)));
  row.cells.push_back(number_cell(fmt_dollars(r.dvol)));
  return row;
}

// The digit key that selects tab `tab` (AH_TAB: the after-hours list), as state/keys.cpp reads it.
std::string key_digit(std::size_t tab) {
  // Tabs count from 0 and keys from 1, so tab 0 gives "1". One character is all there is room for,
  // so this holds up to tab 8, which gives "9".
  return std::string(1, static_cast<char>('1' + tab));
}

struct BoxParts {
  term::Rect tabs;
  term::Rect table;
  term::Rect footer;
};

// Draws the box and the tab line; nothing more when the box has no room for a table line.
std::optional<BoxParts> draw_box_parts(term::Buffer& buf, term::Rect area, const App& app) {
  const term::Rect inner = term::draw_block(buf, area, term::Block{});
  // The extra 1 is a single table line, enough for the header alone. On nullopt `draw_rows`
  // returns at once, so no rows are fetched and `kept` is left untouched.
  if (inner.height < TAB_LINE_HEIGHT + TAB_GAP_HEIGHT + FOOTER_HEIGHT + 1) return std::nullopt;
  const auto parts = term::split_vertical(
      inner, {term::Constraint::length(TAB_LINE_HEIGHT), term::Constraint::length(TAB_GAP_HEIGHT),
              term::Constraint::fill(), term::Constraint::length(FOOTER_HEIGHT)});
  term::draw_paragraph(buf, parts[0], {tab_line(app)});
  // `parts[1]`, the gap under the tab line, is left out because nothing is drawn in it.
  return BoxParts{parts[0], parts[2], parts[3]};
}

// Only the rows of the visible window are fetched (`window_rows(start, end)`), and of those only
// the ones not found in `kept` (when given) are formatted and drawn.
template <class Row, class WindowRows, class MakeRow>
void draw_rows(term::Buffer& buf, term::Rect area, const App& app, std::size_t total, WindowRows window_rows,
               const std::vector<std::uint16_t>& widths, TableRow header, MakeRow make_row,
               KeptLines<Row>* kept) {
  const auto parts = draw_box_parts(buf, area, app);
  if (!parts) return;
  // The height passed includes the header line, so the window can hold one row more than fits.
  // With 100 rows, scroll 0 and a 20-line table it is 0 to 20, and the loop below stops after 19
  // rows at the table's bottom edge.
  const Window w = visible_window(app.scroll, total, parts->table.height);
  const std::vector<const Row*> rows = window_rows(w.start, w.end);
  term::Table table;
  table.widths = widths;
  table.header = std::move(header);
  // Clipped to the buffer because the loop below addresses buffer lines directly, and `subspan`
  // needs an offset and width that lie inside the line.
  const term::Rect table_area = parts->table.intersect(buf.area());
  term::draw_table(buf, table_area, table);  // the header: the table has no rows
  std::size_t drawn = 0;
  for (; drawn < rows.size() && table_area.y + 1 + drawn < table_area.bottom(); ++drawn) {
    const Row& row = *rows[drawn];
    const auto y = static_cast<std::uint16_t>(table_area.y + 1 + drawn);
    const auto cells = [&] { return buf.line(y).subspan(table_area.x - buf.area().x, table_area.width); };
    if (kept) {
      // The lookup includes the screen position as well as the row, since the shade depends on it:
      // a row scrolled from position 1 to 2 needs a different background.
      if (const auto* line = kept->find(drawn, table_area, row)) {
        term::copy_cells(*line, cells().first(line->size()));
        continue;
      }
    }
    term::draw_table_row(buf, table_area, table, make_row(row, drawn), y);
    // Stored after drawing, so what is kept is the finished cells, shade and colours included.
    if (kept) kept->store(drawn, table_area, row, cells());
  }
  // `drawn` counts copied and freshly drawn lines alike. Positions from `drawn` on show no row in
  // this frame, so only the first `drawn` lines are to be kept.
  if (kept) kept->keep_first(drawn);
  render_footer(app.scroll, total, buf, parts->footer);
}

// Adapts a ready list to the `window_rows(start, end)` call of `draw_rows`. The lambda holds a
// span, not the list, so the list must outlive the drawing. It needs start <= end <= size, which
// `visible_window` ensures when given the same list's size as total.
template <class Row>
auto span_window(std::span<const Row* const> rows) {
  return [rows](std::size_t start, std::size_t end) {
    return std::vector<const Row*>(rows.begin() + static_cast<std::ptrdiff_t>(start),
                                   rows.begin() + static_cast<std::ptrdiff_t>(end));
  };
}

}  // namespace

// A scroll past the end is pulled back to the last row, so a list that has shrunk still shows
// something. With scroll 95, total 100 and height 20 the result is 95 to 100; with scroll 500 it
// is 99 to 100. An empty list gives 0 to 0, and must be handled first because `total - 1` would
// wrap.
Window visible_window(std::size_t scroll, std::size_t total, std::size_t height) {
  if (total == 0) return {};
  const std::size_t start = std::min(scroll, total - 1);
  return {start, start + std::min(height, total - start)};
}

Line tab_line(const App& app) {
  Line line;
  for (std::size_t i = 0; i < TABS.size(); ++i) {
    if (i > 0) line.push_back({" ", {}});
    const Style style = app.active_tab == i ? term::fg(color::BLACK).with_bg(color::WHITE).bold()
                                            : term::fg(color::DARK_GRAY);
    line.push_back({"[" + key_digit(i) + ":" + std::string(TABS[i].label) + "]", style});
  }
  line.push_back({" ", {}});
  line.push_back({"[" + key_digit(AH_TAB) + ":AH]", app.active_tab == AH_TAB
                                                        ? term::fg(color::BLACK).with_bg(color::CYAN).bold()
                                                        : term::fg(color::DARK_GRAY)});
  // While typing, the query is shown even when empty, as "Search: _". Afterwards it appears as a
  // filter only if some text is left.
  if (app.search_active) {
    line.push_back({"  ", {}});
    line.push_back({"Search: " + app.search_query + "_", term::fg(color::YELLOW)});
  } else if (!app.search_query.empty()) {
    line.push_back({"  ", {}});
    line.push_back({"Filter: " + app.search_query, term::fg(color::CYAN)});
  }
  return line;
}

Line footer_line(std::size_t scroll, std::size_t total) {
  // Adding 1 to the largest value would wrap to 0 and show position 0. Capping at `total` matches
  // the clamp in `visible_window`: scroll 4 of 120 shows 5/120, scroll 500 shows 120/120, and an
  // empty list shows 0/0.
  const std::size_t next = scroll == std::numeric_limits<std::size_t>::max() ? scroll : scroll + 1;
  const std::size_t position = std::min(next, total);
  const Style key = term::fg(color::YELLOW);
  return {
      {key_digit(0) + "-" + key_digit(AH_TAB), key},
      {":tabs  ", {}},
      {"\xE2\x86\x91\xE2\x86\x93jk", key},  // ↑↓jk
      {":scroll  ", {}},
      {"PgUp/PgDn", key},
      {":page  ", {}},
      {"/", key},
      {":search  ", {}},
      {"Esc", key},
      {":clear  ", {}},
      {"q", key},
      {":quit  ", {}},
      {std::to_string(position) + "/" + std::to_string(total), term::fg(color::DARK_GRAY)},
  };
}

// The columns follow the type of `rows`, while the highlighted tab follows `app.active_tab`, so
// the caller has to keep the two in step. Without kept lines every visible row is formatted anew.
void draw_table_box(term::Buffer& buf, term::Rect area, const App& app,
                    std::span<const SymbolRow* const> rows) {
  draw_rows<SymbolRow>(buf, area, app, rows.size(), span_window(rows), MAIN_WIDTHS,
                       header_row(MAIN_HEADERS, color::WHITE), main_row, nullptr);
}

void draw_table_box(term::Buffer& buf, term::Rect area, const App& app, std::span<const AhRow* const> rows) {
  draw_rows<AhRow>(buf, area, app, rows.size(), span_window(rows), AH_WIDTHS,
                   header_row(AH_HEADERS, color::CYAN), ah_row, nullptr);
}

void render_table(const App& app, term::Buffer& buf, term::Rect area, KeptTable* kept) {
  if (app.active_tab == AH_TAB) {
    // This local list owns the pointers that the span refers to, so it has to live until
    // `draw_rows` returns.
    const auto rows = get_ah_rows(app);
    draw_rows<AhRow>(buf, area, app, rows.size(), span_window(std::span<const AhRow* const>(rows)), AH_WIDTHS,
                     header_row(AH_HEADERS, color::CYAN), ah_row, kept ? &kept->after_hours : nullptr);
  } else {
    // Here the total and the window are asked of the App separately, so no pointer list for the
    // whole table is built in this function.
    draw_rows<SymbolRow>(
        buf, area, app, app.total_rows(),
        [&app](std::size_t start, std::size_t end) { return app.rows_between(start, end); }, MAIN_WIDTHS,
        header_row(MAIN_HEADERS, color::WHITE), main_row, kept ? &kept->main : nullptr);
  }
}

void render_footer(std::size_t scroll, std::size_t total, term::Buffer& buf, term::Rect area) {
  term::draw_paragraph(buf, area, {footer_line(scroll, total)});
}

}  // namespace scanner
