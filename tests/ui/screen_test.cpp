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

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string TAB_LINE =
    "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]";
const std::string MAIN_HEADER =
    " Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM   ";
const std::string FOOTER_KEYS = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ";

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
  for (int i = 0; i < 60; ++i) {
    auto r = make_row("S" + std::to_string(i), 10);
    r.vol = 1000 - i;  // Volume order: S0, S1, ...
    testing::put(app, r);
  }
  for (std::uint16_t h : {13, 20, 40}) {
    const auto lines = screen_lines(render_screen(app, 100, h));
    const std::size_t table_lines = h - 11;
    EXPECT_EQ(scanner::table_lines(h), table_lines) << h;
    ASSERT_EQ(lines.size(), h);
    EXPECT_EQ(lines[6].substr(0, 3), "┌") << h;
    EXPECT_EQ(lines[9], boxed(MAIN_HEADER, 98)) << h;
    // Header plus table_lines - 1 data rows, the last of them just above the footer.
    const std::string last_sym = " S" + std::to_string(table_lines - 2) + " ";
    EXPECT_EQ(lines[9 + table_lines - 1].substr(0, 3 + last_sym.size()), "│" + last_sym) << h;
    EXPECT_EQ(lines[h - 2], boxed(FOOTER_KEYS + "1/50", 98)) << h;
  }
}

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

TEST(Screen, TableBoxWithThreeInnerLinesIsEmpty) {
  App app(50);
  testing::put(app, make_row("AAA", 5));
  const auto lines = screen_lines(render_screen(app, 40, 11));
  const std::vector<std::string> want_lower = {"┌" + repeat("─", 38) + "┐", boxed("", 38), boxed("", 38),
                                               boxed("", 38), "└" + repeat("─", 38) + "┘"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()), want_lower);
}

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
  struct Case {
    const char* what;
    std::function<void(const SharedApp&)> write;
    bool ends_kept_frame;
  };
  const auto key = [](term::KeyEvent k) {
    return [k](const SharedApp& s) {
      std::lock_guard lock(s->mutex);
      handle_key(k, s->app, 20);
    };
  };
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
  for (const auto& c : cases) {
    auto shared = make_shared_app(50);
    apply_ws_message(shared, R"({"type":"snapshot","symbols":[)" + row + "]}");
    Screen screen(shared);
    EXPECT_FALSE(screen.unchanged()) << c.what << ": nothing drawn yet";
    term::Buffer kept(term::Rect{0, 0, 100, 20});
    screen.draw(kept);
    EXPECT_TRUE(screen.unchanged()) << c.what;
    c.write(shared);
    EXPECT_EQ(screen.unchanged(), !c.ends_kept_frame) << c.what;
    term::Buffer fresh(kept.area());
    draw_frame(fresh, shared);
    if (screen.unchanged()) {
      EXPECT_EQ(screen_lines(fresh), screen_lines(kept)) << c.what;
    }
  }
}

// A symbol of 20 MB (a hostile feed) is drawn from its first characters only, and the screen
// is exactly that of a symbol just longer than the screen is wide.
TEST(Screen, AHugeSymbolDrawsLikeOneJustWiderThanTheScreen) {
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
  EXPECT_EQ(screen_with(std::string(std::size_t{20} << 20, 'W')), screen_with(std::string(101, 'W')));
  EXPECT_EQ(screen_with(std::string(std::size_t{20} << 20, 'W') + "\xCC\x81"),
            screen_with(std::string(101, 'W')));
}

}  // namespace
}  // namespace scanner
