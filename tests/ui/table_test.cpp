// The lower box: tab line, both tables with their cells, colours and row shading, the scroll
// window, and the footer.

#include "ui/table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "screen_test_util.hpp"

namespace scanner {
namespace {

using testing::boxed;
using testing::has_look;
using testing::Look;
using testing::make_row;
using testing::put;
using testing::render_screen;
namespace color = term::color;

// A 100 x 21 screen: table box from line 6, header on line 9, ten table lines (9 to 18),
// footer on line 19.
constexpr std::uint16_t W = 100;
// Tied to the constants below: the footer sits on line H - 2, and the data lines run from HEADER_Y
// + 1 to FOOTER_Y - 1, nine of them.
constexpr std::uint16_t H = 21;
constexpr std::uint16_t HEADER_Y = 9;
constexpr std::uint16_t FOOTER_Y = 19;
// The box sides take one column each, leaving 98. As the inside starts at x = 1, INNER is also the
// x of its last column, and the tests use it that way.
constexpr std::uint16_t INNER = W - 2;

using testing::FOOTER_KEYS;
using testing::TAB_LINE;
// Offsets from the left inner edge, so screen x is one more. Each start is the previous start plus
// its width plus one gap: 0 + 7 + 1 = 8, then 8 + 8 + 1 = 17. The last column ends at 78 + 7 = 85,
// the table's full width.
const std::vector<std::uint16_t> MAIN_STARTS = {0, 8, 17, 26, 35, 43, 52, 61, 69, 78};
const std::vector<std::uint16_t> MAIN_WIDTHS = {7, 8, 8, 8, 7, 8, 8, 7, 8, 7};

// Joins the symbols of w cells from x to the right. The caller must keep x + w within the buffer.
// A cell with an empty symbol, such as the right half of a wide character, adds nothing to the
// text.
std::string cells_text(const term::Buffer& buf, std::uint16_t x, std::uint16_t y, std::uint16_t w) {
  std::string s;
  for (std::uint16_t i = 0; i < w; ++i) s += buf.at(static_cast<std::uint16_t>(x + i), y).symbol;
  return s;
}

// Rows R0, R1, ... in Volume order.
App app_with_rows(std::size_t n) {
  App app(50);
  for (std::size_t i = 0; i < n; ++i) {
    auto r = make_row("R" + std::to_string(i), 10, 1.0);
    // Volumes fall from 1000, so R0 comes first and no two rows tie; the order does not rest on a
    // tie rule. Keep n at 1001 or below, as the subtraction is unsigned.
    r.vol = static_cast<std::int64_t>(1000 - i);
    put(app, r);
  }
  return app;
}

// A scroll offset, the symbols expected from the first data line down, and the position expected
// in the footer.
struct WindowCase {
  std::size_t scroll;
  std::vector<std::string> shown;
  std::string position;
};

// Shading goes by line on the screen, not by row: at scroll 0 R1 is on the second line and shaded,
// at scroll 1 it moves to the first line and is not. Offsets past the end still leave the last row
// visible.
TEST(TableWindow, ScrollSelectsRowsAndStripesFollowTheScreen) {
  const std::vector<WindowCase> cases = {
      {0, {"R0", "R1", "R2"}, "1/3"},
      {1, {"R1", "R2"}, "2/3"},
      {2, {"R2"}, "3/3"},
      {10, {"R2"}, "3/3"},  // start is clamped to the last row; the footer is not
      {std::numeric_limits<std::size_t>::max(), {"R2"}, "3/3"},
  };
  for (const auto& c : cases) {
    App app = app_with_rows(3);
    app.scroll = c.scroll;
    const auto buf = render_screen(app, W, H);
    // Ten table lines less the header leave nine for data.
    for (std::size_t k = 0; k < 10 - 1; ++k) {
      const auto y = static_cast<std::uint16_t>(HEADER_Y + 1 + k);
      const std::string line = cells_text(buf, 1, y, INNER);
      // k counts from zero, so the second, fourth and later even-numbered lines are the shaded
      // ones.
      const term::Color want_bg = k % 2 == 1 ? ROW_SHADE : term::Color{};
      if (k < c.shown.size()) {
        EXPECT_EQ(line.substr(0, 1 + c.shown[k].size()), " " + c.shown[k])
            << "scroll " << c.scroll << " k " << k;
        // The shading covers the whole region width, beyond the table's 85 columns too.
        for (int x : {1, 50, 86, int{INNER}})
          EXPECT_EQ(buf.at(static_cast<std::uint16_t>(x), y).bg, want_bg)
              << "scroll " << c.scroll << " k " << k << " x " << x;
      } else {
        // Below the last row the lines stay blank and unshaded, even where k is odd.
        EXPECT_EQ(line, std::string(INNER, ' ')) << "scroll " << c.scroll << " k " << k;
        EXPECT_EQ(buf.at(1, y).bg, term::Color{});
      }
    }
    EXPECT_EQ(buf.row_text(FOOTER_Y), boxed(FOOTER_KEYS + c.position, INNER)) << c.scroll;
  }
}

// An empty list must give position 0, not 1, and an offset left over from a longer list must not
// show through.
TEST(TableWindow, NoRowsGiveHeaderAndZeroOfZero) {
  App app = app_with_rows(0);
  app.scroll = 7;
  const auto buf = render_screen(app, W, H);
  EXPECT_EQ(buf.row_text(FOOTER_Y), boxed(FOOTER_KEYS + "0/0", INNER));
  for (std::uint16_t y = HEADER_Y + 1; y < FOOTER_Y; ++y) EXPECT_EQ(buf.row_text(y), boxed("", INNER));
}

// The window is half open, from start up to but not including end. Start is limited to the last
// row, and the window is not pulled back to fill the height: offset 95 of 100 with height 10 gives
// 95 to 100, five rows. The last case guards against overflow, since 3 plus the largest size_t
// would wrap to 2 while the end has to be 4.
TEST(TableWindow, VisibleWindowBounds) {
  struct C {
    // The first three are the arguments of visible_window in its order, the last two the expected
    // bounds.
    std::size_t scroll, total, height, start, end;
  };
  for (const C& c : std::vector<C>{
           {0, 0, 10, 0, 0},
           {5, 0, 10, 0, 0},
           {0, 3, 10, 0, 3},
           {10, 3, 10, 2, 3},
           {5, 100, 10, 5, 15},
           {95, 100, 10, 95, 100},
           {0, 100, 0, 0, 0},
           {std::numeric_limits<std::size_t>::max(), 4, std::numeric_limits<std::size_t>::max(), 3, 4}}) {
    const Window w = visible_window(c.scroll, c.total, c.height);
    EXPECT_EQ(w.start, c.start) << c.scroll << " " << c.total << " " << c.height;
    EXPECT_EQ(w.end, c.end) << c.scroll << " " << c.total << " " << c.height;
  }
}

TEST(TableCells, MainRowTextAndHeaderStyle) {
  App app(50);
  SymbolRow r = make_row("AAPL", 187.5, 1.234);
  r.vol = 45'000'000;
  r.rvol = 2.34;
  r.gap = -0.5;
  r.hod = 190;
  r.hodc = 12;
  r.dvol = 840e6;
  // 1500 is 1.5 thousand and is shown without decimals, hence 2K below.
  r.vpm = 1500;
  put(app, r);
  const auto buf = render_screen(app, W, H);
  // Each piece is one column at its full width plus the gap after it; the last has no gap.
  // Together they make 85 columns, and boxed fills the rest up to 98.
  const std::string row =
      " AAPL   "
      "  187.50 "
      "   +1.2% "
      "   45.0M "
      "   2.3x "
      "   -0.5% "
      "  190.00 "
      "     12 "
      " $840.0M "
      "     2K";
  EXPECT_EQ(buf.row_text(HEADER_Y + 1), boxed(row, INNER));
  // Header style across the whole region width, beyond the last column.
  const Look header{color::WHITE, {}, term::ATTR_BOLD | term::ATTR_UNDERLINE};
  EXPECT_TRUE(has_look(buf, HEADER_Y, " Sym     Last", header));
  // Column 98 lies well past the table's 85, so this cell gets its style from the header line
  // itself and not from a label.
  const term::Cell& far = buf.at(INNER, HEADER_Y);
  EXPECT_EQ(far.fg, color::WHITE);
  EXPECT_EQ(far.attrs, term::ATTR_BOLD | term::ATTR_UNDERLINE);
}

// One change to a base row and the look of one cell afterwards. `column` indexes MAIN_STARTS and
// MAIN_WIDTHS, and `text` includes the padding, so its length must equal that column's width.
struct CellCase {
  const char* what;
  std::function<void(SymbolRow&)> set;
  std::size_t column;
  std::string text;
  Look look;
};

// Several cases come in pairs that print alike but differ in colour, because the colour depends on
// the raw value: 1.99 and 2.0 both print 2.0x, but only 2.0 is cyan. The unit is also picked
// before rounding: 999.5 stays below a thousand and gives $1000, not $1K. Text too wide for a
// column loses its right end: a space and 4000000000 make eleven characters, of which seven
// remain.
TEST(TableCells, ValuesColoursAndAbsence) {
  const Look white{color::WHITE}, gray{color::DARK_GRAY}, plain{};
  const std::vector<CellCase> cases = {
      {"sym", [](SymbolRow&) {}, 0, " BASE  ", {color::WHITE, {}, term::ATTR_BOLD}},
      {"long sym cut",
       [](SymbolRow& r) { r.sym = "ABCDEFGHIJ"; },
       0,
       " ABCDEF",
       {color::WHITE, {}, term::ATTR_BOLD}},
      {"price", [](SymbolRow& r) { r.last = 12.5; }, 1, "   12.50", plain},
      {"small price", [](SymbolRow& r) { r.last = 0.125; }, 1, "  0.1250", plain},
      {"chg absent", [](SymbolRow& r) { r.chg.reset(); }, 2, "       -", gray},
      {"chg zero", [](SymbolRow& r) { r.chg = 0.0; }, 2, "   +0.0%", white},
      {"chg tiny loss", [](SymbolRow& r) { r.chg = -0.04; }, 2, "   -0.0%", {color::RED}},
      {"chg gain", [](SymbolRow& r) { r.chg = 3.0; }, 2, "   +3.0%", {color::GREEN}},
      {"vol", [](SymbolRow& r) { r.vol = 1'250'000; }, 3, "    1.2M", plain},
      {"rvol absent", [](SymbolRow&) {}, 4, "      -", gray},
      {"rvol at two", [](SymbolRow& r) { r.rvol = 2.0; }, 4, "   2.0x", {color::CYAN}},
      {"rvol just under two", [](SymbolRow& r) { r.rvol = 1.99; }, 4, "   2.0x", white},
      {"gap absent", [](SymbolRow&) {}, 5, "       -", gray},
      {"gap down", [](SymbolRow& r) { r.gap = -1.0; }, 5, "   -1.0%", {color::RED}},
      {"gap zero", [](SymbolRow& r) { r.gap = 0.0; }, 5, "   +0.0%", white},
      {"hod zero", [](SymbolRow& r) { r.hod = 0; }, 6, "       -", plain},
      {"hodc zero", [](SymbolRow&) {}, 7, "      0", gray},
      {"hodc", [](SymbolRow& r) { r.hodc = 7; }, 7, "      7", {color::YELLOW}},
      {"hodc too wide is cut", [](SymbolRow& r) { r.hodc = 4'000'000'000u; }, 7, " 400000", {color::YELLOW}},
      {"dvol", [](SymbolRow& r) { r.dvol = 999.5; }, 8, "   $1000", plain},
      {"vpm", [](SymbolRow& r) { r.vpm = -2000; }, 9, "  -2000", plain},
  };
  for (const auto& c : cases) {
    App app(50);
    SymbolRow r = make_row("BASE", 10, 1.0);
    // Applied before put, so the row enters app.rows with its final values.
    c.set(r);
    put(app, r);
    const auto buf = render_screen(app, W, H);
    // The extra 1 skips the left border: column 2 starts at x = 1 + 17 = 18.
    const auto x = static_cast<std::uint16_t>(1 + MAIN_STARTS[c.column]);
    const auto y = static_cast<std::uint16_t>(HEADER_Y + 1);
    EXPECT_EQ(cells_text(buf, x, y, MAIN_WIDTHS[c.column]), c.text) << c.what;
    // The padding has to carry the style too, so the check covers the column's full width. The
    // single row is on the first data line, which is unshaded, hence the default background.
    for (std::uint16_t i = 0; i < MAIN_WIDTHS[c.column]; ++i) {
      const term::Cell& cell = buf.at(static_cast<std::uint16_t>(x + i), y);
      EXPECT_EQ(cell.fg, c.look.fg) << c.what << " column " << i;
      EXPECT_EQ(cell.attrs, c.look.attrs) << c.what << " column " << i;
      EXPECT_EQ(cell.bg, term::Color{}) << c.what << " column " << i;
    }
  }
}

// The after-hours tab reads app.ah_rows and has six columns of its own, so the MAIN_ constants do
// not apply here.
TEST(TableCells, AfterHoursTable) {
  App app(50);
  app.active_tab = AH_TAB;
  // Previous price comes before change in the struct, but Chg% before Prev on the screen: 5.5,
  // 5.0, 10.0 reads 5.50, +10.0%, 5.00. The sector in the second field is not shown.
  app.ah_rows = {AhRow{"ZZZ", std::nullopt, 5.5, 5.0, 10.0, 20'000, 110'000},
                 AhRow{"AAA", std::string("Alpha"), 0.5, 0.6, -16.66, 999, 499.5},
                 AhRow{"MMM", std::nullopt, 2.0, 2.0, 0.0, 1, 2}};
  put(app, make_row("MAIN", 10, 1.0));  // not shown on this tab
  const auto buf = render_screen(app, W, H);

  const std::string header = " Sym     Last     Chg%     Prev     Vol      $Vol   ";
  // Widths 7 and five times 8, plus five gaps, make 52. The header is plain ASCII, so bytes equal
  // columns.
  EXPECT_EQ(header.size(), 52u);
  EXPECT_EQ(buf.row_text(HEADER_Y), boxed(header, INNER));
  EXPECT_TRUE(has_look(buf, HEADER_Y, header, {color::CYAN, {}, term::ATTR_BOLD | term::ATTR_UNDERLINE}));
  // Stored order, not sorted.
  EXPECT_EQ(buf.row_text(HEADER_Y + 1), boxed(" ZZZ    "
                                              "    5.50 "
                                              "  +10.0% "
                                              "    5.00 "
                                              "     20K "
                                              "   $110K",
                                              INNER));
  // Prices under 1 get four decimals, so 0.5 reads 0.5000. 999 is still below the K unit, and
  // 499.5 rounds to $500.
  EXPECT_EQ(buf.row_text(HEADER_Y + 2), boxed(" AAA    "
                                              "  0.5000 "
                                              "  -16.7% "
                                              "  0.6000 "
                                              "     999 "
                                              "    $500",
                                              INNER));
  EXPECT_EQ(buf.row_text(HEADER_Y + 3), boxed(" MMM    "
                                              "    2.00 "
                                              "   +0.0% "
                                              "    2.00 "
                                              "       1 "
                                              "      $2",
                                              INNER));
  EXPECT_TRUE(has_look(buf, HEADER_Y + 1, "  +10.0%", {color::GREEN}));
  // AAA is on the second data line, so its cells must combine their own colour with the row shade.
  EXPECT_TRUE(has_look(buf, HEADER_Y + 2, "  -16.7%", {color::RED, ROW_SHADE}));
  EXPECT_TRUE(has_look(buf, HEADER_Y + 3, "   +0.0%", {color::WHITE}));
  // has_look takes the first match on the line. In this row Last is 5.50, so the needle can only
  // find the Prev column; in the MMM row both prices read 2.00.
  EXPECT_TRUE(has_look(buf, HEADER_Y + 1, "    5.00", {color::DARK_GRAY}));
  EXPECT_TRUE(has_look(buf, HEADER_Y + 2, " AAA   ", {color::WHITE, ROW_SHADE, term::ATTR_BOLD}));
  // The total is the three after-hours rows; the row in app.rows is not counted.
  EXPECT_EQ(buf.row_text(FOOTER_Y), boxed(FOOTER_KEYS + "1/3", INNER));
}

// Makes each tab active in turn and checks all nine labels each time, so a highlight left on
// another label would show.
TEST(TabLine, ActiveTabIsHighlighted) {
  const std::vector<std::string> labels = {"[1:Volume]",  "[2:Gainers]", "[3:Losers]",
                                           "[4:Gaps]",    "[5:Active]",  "[6:HOD]",
                                           "[7:Vol/Min]", "[8:All]",     "[9:AH]"};
  for (std::size_t active = 0; active < labels.size(); ++active) {
    App app(50);
    app.active_tab = active;
    const auto buf = render_screen(app, W, H);
    // Switching tabs changes styles only; the text of the line stays the same.
    EXPECT_EQ(buf.row_text(7), boxed(TAB_LINE, INNER));
    for (std::size_t i = 0; i < labels.size(); ++i) {
      Look want{color::DARK_GRAY};
      // The after-hours tab has a cyan background where the others have white, matching its cyan
      // table header.
      if (i == active) want = Look{color::BLACK, i == AH_TAB ? color::CYAN : color::WHITE, term::ATTR_BOLD};
      EXPECT_TRUE(has_look(buf, 7, labels[i], want)) << "active " << active << " label " << i;
    }
    // Starts at 1 because the first label has no separator before it. The space between labels
    // keeps default colours, so the highlight must end at the bracket.
    for (std::size_t i = 1; i < labels.size(); ++i) {
      const auto x = static_cast<std::uint16_t>(testing::column_of(buf, 7, labels[i]) - 1);
      EXPECT_EQ(buf.at(x, 7).symbol, " ");
      EXPECT_EQ(buf.at(x, 7).fg, term::Color{}) << "separator before " << i;
      EXPECT_EQ(buf.at(x, 7).bg, term::Color{}) << "separator before " << i;
    }
    const Look header = active == AH_TAB ? Look{color::CYAN, {}, term::ATTR_BOLD | term::ATTR_UNDERLINE}
                                         : Look{color::WHITE, {}, term::ATTR_BOLD | term::ATTR_UNDERLINE};
    EXPECT_TRUE(has_look(buf, HEADER_Y, " Sym ", header)) << active;
  }
}

// While search is active the mark ends in an underscore and appears even for an empty query. Once
// inactive, a remaining query is shown as a filter, and an empty one leaves no mark.
TEST(TabLine, SearchAndFilterMarks) {
  struct C {
    bool active;
    std::string query;
    std::string tail;
    Look look;
  };
  for (const C& c : std::vector<C>{{true, "", "Search: _", {color::YELLOW}},
                                   {true, "ab", "Search: ab_", {color::YELLOW}},
                                   {false, "ab", "Filter: ab", {color::CYAN}},
                                   {false, "", "", {}}}) {
    App app(50);
    app.search_active = c.active;
    app.search_query = c.query;
    // Wider than the other tests: the tab line takes 88 columns and "  Search: ab_" another 13,
    // which is more than the 98 inside a 100-column screen.
    const auto buf = render_screen(app, 120, H);
    const std::string want = c.tail.empty() ? TAB_LINE : TAB_LINE + "  " + c.tail;
    EXPECT_EQ(buf.row_text(7), boxed(want, 118)) << c.query;
    if (!c.tail.empty()) {
      EXPECT_TRUE(has_look(buf, 7, c.tail, c.look)) << c.tail;
      const int x = testing::column_of(buf, 7, c.tail);
      // The two spaces before the mark must not take its colour.
      for (int gap : {x - 2, x - 1})
        EXPECT_EQ(buf.at(static_cast<std::uint16_t>(gap), 7).fg, term::Color{}) << c.tail;
    }
  }
}

// Narrower than the table: the columns keep their widths and the table is cut at the edge.
TEST(TableCells, NarrowRegionCutsAtTheRightEdge) {
  // Five rows and the header fill the six lines compared below.
  App app = app_with_rows(5);
  const auto wide = render_screen(app, W, H);
  for (std::uint16_t width : {60, 30}) {
    const auto narrow = render_screen(app, width, H);
    // Width 60 leaves 58 columns and width 30 leaves 28, and both end in the middle of a column.
    // Each narrow line must equal the start of the wide one, which fails if a column shrinks or is
    // dropped whole.
    const auto inner = static_cast<std::uint16_t>(width - 2);
    for (std::uint16_t y = HEADER_Y; y < HEADER_Y + 6; ++y) {
      EXPECT_EQ(cells_text(narrow, 1, y, inner), cells_text(wide, 1, y, inner)) << width << " " << y;
      EXPECT_EQ(narrow.at(static_cast<std::uint16_t>(width - 1), y).symbol, "│");
    }
  }
}

// The position is the offset plus one, limited to the total, and 0 for an empty list. The last
// case needs care with overflow: adding one to the largest size_t wraps to 0, but the footer has
// to read 7/7.
TEST(Footer, PositionAndTotal) {
  struct C {
    std::size_t scroll, total;
    std::string tail;
  };
  for (const C& c : std::vector<C>{{0, 0, "0/0"},
                                   {0, 50, "1/50"},
                                   {49, 50, "50/50"},
                                   {100, 3, "3/3"},
                                   {std::numeric_limits<std::size_t>::max(), 7, "7/7"}}) {
    std::string text;
    for (const auto& span : footer_line(c.scroll, c.total)) text += span.text;
    EXPECT_EQ(text, FOOTER_KEYS + c.tail);
  }
  // Keys in yellow, their words in the default style, the position in dark gray.
  term::Buffer buf(term::Rect{0, 0, 90, 1});
  render_footer(4, 9, buf, buf.area());
  for (const char* key : {"1-9", "↑↓jk", "PgUp/PgDn", "/", "Esc", "q"})
    EXPECT_TRUE(has_look(buf, 0, key, {color::YELLOW})) << key;
  for (const char* word : {":tabs  ", ":scroll  ", ":page  ", ":search  ", ":clear  ", ":quit  "})
    EXPECT_TRUE(has_look(buf, 0, word, {})) << word;
  EXPECT_TRUE(has_look(buf, 0, "5/9", {color::DARK_GRAY}));
}

}  // namespace
}  // namespace scanner
