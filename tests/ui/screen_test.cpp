// Whole frames drawn by draw_frame into a cell buffer: layout, exact texts, small screens.

#include "ui/screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "screen_test_util.hpp"
#include "state/keys.hpp"
#include "ui/layout.hpp"

namespace scanner {
namespace {

using testing::boxed;
using testing::has_look;
using testing::Look;
using testing::make_row;
using testing::render_screen;
using testing::screen_lines;

// Repeats a string, not a char, because "─" is three bytes in UTF-8 and std::string(n, c) can only
// repeat a single byte.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

using testing::FOOTER_KEYS;
using testing::TAB_LINE;

const std::string MAIN_HEADER =
    " Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM   ";

// A width of 100 leaves 98 columns between the borders. The dashes fill what the titles leave: "
// glintmoss Scanner " is 19 columns wide and the version title 21. The summary box takes six lines
// and the table box the other 14.
TEST(Screen, EmptyStateIsExact) {
  const App app(50);
  const auto buf = render_screen(app, 100, 20);
  const std::size_t in = 98;
  std::vector<std::string> want = {
      "┌ glintmoss Scanner " + repeat("─", in - 19) + "┐",
      boxed("● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", in),
      boxed("Sectors:  no data", in),
      boxed("$ Leaders:  no data", in),
      boxed("HOD Breaks:  0 symbols", in),
      "└" + repeat("─", in - 21) + " v0.9.187 (539a1599) ┘",
      "┌" + repeat("─", in) + "┐",
      boxed(TAB_LINE, in),
      boxed("", in),
      boxed(MAIN_HEADER, in),
  };
  // Of the 14 table box lines, two are borders and four hold the tabs, the gap, the header and the
  // footer, which leaves eight blank ones.
  for (int i = 0; i < 8; ++i) want.push_back(boxed("", in));
  want.push_back(boxed(FOOTER_KEYS + "0/0", in));
  want.push_back("└" + repeat("─", in) + "┘");
  EXPECT_EQ(screen_lines(buf), want);

  EXPECT_EQ(MAIN_HEADER.size(), 85u);  // the main table's full width
  EXPECT_TRUE(has_look(buf, 0, " glintmoss Scanner ", {}));
  EXPECT_TRUE(has_look(buf, 5, " v0.9.187 (539a1599) ", {term::color::DARK_GRAY}));
  EXPECT_TRUE(has_look(buf, 0, "┌", {}));
  EXPECT_TRUE(has_look(buf, 18, "0/0", {term::color::DARK_GRAY}));
}

// The table box is as tall as the screen minus the summary, and its table part (header
// included) is five lines shorter still, whatever the height; the key handler's page size
// is that same height.
TEST(Screen, TableRegionFollowsHeight) {
  App app(50);
  // There are more rows than the limit of 50, so the footer must count to 50 and not to 60.
  for (int i = 0; i < 60; ++i) {
    auto r = make_row("S" + std::to_string(i), 10);
    r.vol = 1000 - i;  // Volume order: S0, S1, ...
    testing::put(app, r);
  }
  // 13 is the smallest height tried: 13 - 11 gives two table lines, the header and a single data
  // row. At 20 and 40 the table has 9 and 29 lines, so the last symbols shown are S7 and S27.
  for (std::uint16_t h : {13, 20, 40}) {
    const auto lines = screen_lines(render_screen(app, 100, h));
    const std::size_t table_lines = h - 11;
    EXPECT_EQ(scanner::table_lines(h), table_lines) << h;
    ASSERT_EQ(lines.size(), h);
    // The three characters compared are the three UTF-8 bytes of one "┌".
    EXPECT_EQ(lines[6].substr(0, 3), "┌") << h;
    EXPECT_EQ(lines[9], boxed(MAIN_HEADER, 98)) << h;
    // Header plus table_lines - 1 data rows, the last of them just above the footer.
    const std::string last_sym = " S" + std::to_string(table_lines - 2) + " ";
    // The 3 counts the bytes of "│". The space that ends last_sym keeps S2 from matching S27.
    EXPECT_EQ(lines[9 + table_lines - 1].substr(0, 3 + last_sym.size()), "│" + last_sym) << h;
    EXPECT_EQ(lines[h - 2], boxed(FOOTER_KEYS + "1/50", 98)) << h;
  }
}

// Five lines are fewer than the summary box wants. Its borders stay, its last text line (HOD
// Breaks) gives way, and no table box is drawn.
TEST(Screen, FiveLinesShowOnlyThreeSummaryLines) {
  App app(50);
  app.connected = true;
  const auto buf = render_screen(app, 60, 5);
  const std::vector<std::string> want = {
      "┌ glintmoss Scanner " + repeat("─", 58 - 19) + "┐",
      boxed("● Connected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", 58),
      boxed("Sectors:  no data", 58),
      boxed("$ Leaders:  no data", 58),
      "└" + repeat("─", 58 - 21) + " v0.9.187 (539a1599) ┘",
  };
  EXPECT_EQ(screen_lines(buf), want);
}

// Eleven lines leave five for the table box, three of them inside. That is too few for tabs, gap,
// header and footer, so none of them is drawn, not even partly. The board holds a row, so the
// blank inside is not due to missing data.
TEST(Screen, TableBoxWithThreeInnerLinesIsEmpty) {
  App app(50);
  testing::put(app, make_row("AAA", 5));
  const auto lines = screen_lines(render_screen(app, 40, 11));
  const std::vector<std::string> want_lower = {"┌" + repeat("─", 38) + "┐", boxed("", 38), boxed("", 38),
                                               boxed("", 38), "└" + repeat("─", 38) + "┘"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()), want_lower);
}

// Eleven columns remain inside the borders. Each line is cut on its own and the right border is
// kept: "● Disconnected" ends after "● Disconnec", which is eleven characters.
TEST(Screen, ThirteenColumnsCutEverythingAtTheRightEdge) {
  const App app(50);
  const auto lines = screen_lines(render_screen(app, 13, 20));
  std::vector<std::string> want = {
      "┌ glintmoss ┐", "│● Disconnec│", "│Sectors:  n│", "│$ Leaders: │", "│HOD Breaks:│",
      "└ v0.9.187 (┘", "┌───────────┐", "│[1:Volume] │", "│           │", "│ Sym     La│",
  };
  for (int i = 0; i < 8; ++i) want.push_back("│           │");
  want.push_back("│1-9:tabs  ↑│");
  want.push_back("└───────────┘");
  EXPECT_EQ(lines, want);
}

// Covers a zero width, a zero height and boxes that have no inside. The App has a row, so the
// table code has something to draw if it is reached.
TEST(Screen, NoScreenAtAllDrawsNothing) {
  // A zero-sized terminal must not crash the frame step.
  for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{0, 0}, {0, 30}, {80, 0}, {1, 1}, {2, 2}}) {
    App app(50);
    testing::put(app, make_row("AAA", 5, 1.0));
    EXPECT_NO_THROW(render_screen(app, w, h)) << w << "x" << h;
  }
}

// Screen keeps the last frame only while the App is exactly as that frame found it: every write
// of the App ends the kept frame, and a turn kept is the frame a fresh draw would give.
TEST(Screen, KeepsTheFrameUntilTheAppIsWritten) {
  const std::string row =
      R"({"sym":"AAA","last":5,"chg":1,"vol":1,"hod":5,"hodc":1,"dvol":5,"tc":1,"vpm":1})";
  // ends_kept_frame tells whether the write must make unchanged() false.
  struct Case {
    const char* what;
    std::function<void(const SharedApp&)> write;
    bool ends_kept_frame;
  };
  // handle_key works on the App itself, so the mutex is taken here. The key is captured by value
  // because the returned function runs long after the call.
  const auto key = [](term::KeyEvent k) {
    return [k](const SharedApp& s) {
      std::lock_guard lock(s->mutex);
      handle_key(k, s->app, 20);
    };
  };
  // The first cases leave the App as it was: a new App is disconnected, so setting the flag to
  // false changes nothing. The rest count as writes even if the picture might come out the same,
  // such as an empty after-hours list or Esc with no search open. Drawing once too often is
  // harmless; keeping a stale frame is not.
  const std::vector<Case> cases = {
      {"nothing", [](const SharedApp&) {}, false},
      {"ping", [](const SharedApp& s) { apply_ws_message(s, R"({"type":"ping"})"); }, false},
      {"a text that does not decode", [](const SharedApp& s) { apply_ws_message(s, "{garbage"); }, false},
      {"the same connected flag", [](const SharedApp& s) { set_connected(s, false); }, false},
      {"snapshot",
       [&](const SharedApp& s) { apply_ws_message(s, R"({"type":"snapshot","symbols":[)" + row + "]}"); },
       true},
      {"empty snapshot",
       [](const SharedApp& s) { apply_ws_message(s, R"({"type":"snapshot","symbols":[]})"); }, true},
      {"update",
       [&](const SharedApp& s) { apply_ws_message(s, R"({"type":"update","symbols":[)" + row + "]}"); },
       true},
      {"after-hours list",
       [](const SharedApp& s) { apply_ws_message(s, R"({"type":"afterhours","symbols":[]})"); }, true},
      {"connected", [](const SharedApp& s) { set_connected(s, true); }, true},
      {"tab key", key(term::KeyEvent::character(U'2')), true},
      {"scroll key", key(term::KeyEvent::character(U'j')), true},
      {"search key", key(term::KeyEvent::character(U'/')), true},
      {"Esc", key(term::KeyEvent::named(term::KeyCode::Esc)), true},
  };
  // Each case gets its own App and Screen, so a write in one cannot end the kept frame of the
  // next.
  for (const auto& c : cases) {
    auto shared = make_shared_app(50);
    apply_ws_message(shared, R"({"type":"snapshot","symbols":[)" + row + "]}");
    Screen screen(shared);
    // Before the first draw there is no frame to keep, even though nobody has written to the App
    // since the Screen was made.
    EXPECT_FALSE(screen.unchanged()) << c.what << ": nothing drawn yet";
    term::Buffer kept(term::Rect{0, 0, 100, 20});
    screen.draw(kept);
    EXPECT_TRUE(screen.unchanged()) << c.what;
    c.write(shared);
    // Asked after the write and before another draw, since a draw would make the Screen current
    // again.
    EXPECT_EQ(screen.unchanged(), !c.ends_kept_frame) << c.what;
    term::Buffer fresh(kept.area());
    // draw_frame works without the Screen, so it shows what the App holds now. When the Screen
    // claims nothing changed, its old frame must read the same.
    draw_frame(fresh, shared);
    if (screen.unchanged()) {
      EXPECT_EQ(screen_lines(fresh), screen_lines(kept)) << c.what;
    }
  }
}

// The Screen copies a table line whose row and place are as its last draw left them. After each
// change below, its frame must be cell for cell a fresh frame's, and the fresh frame must differ
// from the one before (else the step would show nothing).
TEST(Screen, KeptTableLinesDrawAsAFreshFrame) {
  auto shared = make_shared_app(50);
  // A local copy of the board that the steps below edit and send. Each change builds on the
  // earlier ones, and the last step sends the first five rows as they then stand.
  std::vector<SymbolRow> rows;
  for (int i = 0; i < 30; ++i) {
    SymbolRow r = make_row("S" + std::to_string(100 + i), 10 + i, i % 3 - 1.0);
    // At 24 lines the table has 13 lines, header included, so the rows S100 to S111 are visible at
    // first. Rows 0, 1 and 3 below are therefore on screen, while row 25 has to gain volume to get
    // there.
    r.vol = 1000 * (30 - i);  // the Volume tab shows them in this order
    r.rvol = 1.5;
    // Row 0 gets a dollar volume of +0 here, which the step that turns it into -0 relies on.
    r.dvol = 1e5 * i;
    r.hod = r.last;
    rows.push_back(r);
  }
  apply_message(shared, Snapshot{rows});
  // The index and the change are captured by value: both are parameters of this call, and the
  // function returned runs later, from the steps loop. The rows are captured by reference so that
  // edits add up.
  const auto update = [&](std::size_t i, const std::function<void(SymbolRow&)>& change) {
    return [&, i, change](const SharedApp& s) {
      change(rows[i]);
      apply_message(s, Update{{rows[i]}});
    };
  };
  // Esc is a named key and not a character, so its control code is translated here; the steps can
  // then write each key as a char32_t.
  const auto key = [](char32_t c) {
    return [c](const SharedApp& s) {
      std::lock_guard lock(s->mutex);
      handle_key(c == U'\x1b' ? term::KeyEvent::named(term::KeyCode::Esc) : term::KeyEvent::character(c),
                 s->app, 20);
    };
  };
  const auto after_hours = [](double last) {
    return [last](const SharedApp& s) {
      apply_message(s, AfterHoursGainers{{AhRow{"AH1", std::nullopt, 5, 4, 25, 100, 500},
                                          AhRow{"AH2", std::nullopt, last, 4, 10, 100, 500}}});
    };
  };
  // Captured by reference in the step for a narrower terminal, which leaves the App alone; the
  // loop below resizes the buffer when it sees the new value.
  std::uint16_t width = 100;
  struct Step {
    const char* what;
    std::function<void(const SharedApp&)> change;
  };
  // The order matters, as each step starts from the frame of the one before. The steps to -0 are
  // there because +0 == -0 holds while the two print differently, "$0" against "$-0": a line
  // compared by value alone would be kept with the old text. The relative volume goes from 1.5 to
  // +0 first, so that the next step changes nothing but the sign.
  const std::vector<Step> steps = {
      {"a shown row's price", update(3, [](SymbolRow& r) { r.last += 0.25; })},
      {"a shown row's dollar volume from +0 to -0", update(0, [](SymbolRow& r) { r.dvol = -0.0; })},
      {"a shown row's relative volume from +0 to -0", update(1, [](SymbolRow& r) { r.rvol = 0.0; })},
      {"... and to -0", update(1, [](SymbolRow& r) { r.rvol = -0.0; })},
      {"a row entering the window", update(25, [](SymbolRow& r) { r.vol = 1'000'000; })},
      {"a row leaving the window", update(25, [](SymbolRow& r) { r.vol = 1; })},
      {"a scroll by one line", key(U'j')},
      {"another tab", key(U'2')},
      {"a search",
       [&](const SharedApp& s) {
         // The slash opens the search and the other keys type "S11", which is part of the symbols
         // S110 to S119.
         for (char32_t c : {U'/', U'S', U'1', U'1'}) key(c)(s);
       }},
      {"the search cleared", key(U'\x1b')},
      {"the after-hours tab",
       [&](const SharedApp& s) {
         // The list arrives before the tab is opened, so the frame compared has after-hours rows
         // in it.
         after_hours(6)(s);
         key(U'9')(s);
       }},
      {"an after-hours row's price", after_hours(7)},
      {"back to the first tab", key(U'1')},
      {"a narrower terminal", [&](const SharedApp&) { width = 90; }},
      {"a snapshot with fewer rows",
       [&](const SharedApp& s) {
         apply_message(s, Snapshot{{rows.begin(), rows.begin() + 5}});
       }},
  };
  // One Screen lives through all the steps, so the lines it keeps from one frame are at hand in
  // the next. A new Screen for each step would test nothing.
  Screen screen(shared);
  term::Buffer kept(term::Rect{0, 0, width, 24});
  screen.draw(kept);
  std::vector<std::string> before = screen_lines(kept);
  for (const auto& step : steps) {
    step.change(shared);
    if (kept.area().width != width) kept.resize(term::Rect{0, 0, width, 24});
    // Blanks the cells before each draw: a kept line that the Screen failed to write again would
    // show up as a gap.
    kept.reset();
    screen.draw(kept);
    term::Buffer fresh(kept.area());
    draw_frame(fresh, shared);
    EXPECT_NE(screen_lines(fresh), before) << step.what << ": the step changed nothing";
    EXPECT_EQ(screen_lines(kept), screen_lines(fresh)) << step.what;
    // The texts compared above hold no styles, so a line kept with an old colour would be caught
    // only here.
    for (std::uint16_t y = 0; y < fresh.area().height; ++y)
      for (std::uint16_t x = 0; x < fresh.area().width; ++x)
        ASSERT_TRUE(kept.at(x, y) == fresh.at(x, y)) << step.what << ": cell " << x << "," << y;
    before = screen_lines(fresh);
  }
}

// A symbol of 20 MB (a hostile feed) is drawn from its first characters only, and the screen
// is exactly that of a symbol just longer than the screen is wide.
TEST(Screen, AHugeSymbolDrawsLikeOneJustWiderThanTheScreen) {
  // Draws the same App on the first tab and on the after-hours tab, because the two take their
  // rows from different lists and each must cut the symbol.
  const auto screen_with = [](std::string sym) {
    App app(50);
    auto row = make_row(std::move(sym), 5, 1.0);
    row.hodc = 3;
    row.dvol = 1e6;
    testing::put(app, row);
    app.ah_rows.push_back(AhRow{row.sym, std::nullopt, 1, 1, 1, 1, 1});
    std::vector<std::vector<std::string>> screens;
    for (std::size_t tab : {std::size_t{0}, AH_TAB}) {
      app.active_tab = tab;
      screens.push_back(screen_lines(render_screen(app, 100, 20)));
    }
    return screens;
  };
  // 101 characters are one more than the screen is wide, so both symbols run past the right edge
  // and the frames may not differ.
  EXPECT_EQ(screen_with(std::string(std::size_t{20} << 20, 'W')), screen_with(std::string(101, 'W')));
  // The two extra bytes are a combining accent at the very end. It lies far beyond the part shown,
  // so it must not change the frame either.
  EXPECT_EQ(screen_with(std::string(std::size_t{20} << 20, 'W') + "\xCC\x81"),
            screen_with(std::string(101, 'W')));
}

}  // namespace
}  // namespace scanner
