/*
 * Feeds single key events to handle_key and checks what each does to the search line, the scroll
 * position and the active tab, and whether it asks to quit. Most tests are tables of cases: run
 * builds an App with a given number of rows, puts it into the case's starting view, sends one key
 * and compares the view afterwards. The last two tests keep one App over several keys, to cover
 * limits that depend on the tab and query, and text typed and then erased. The same key can mean
 * different things with the search line open or closed, so each mode has its own table.
 */
#include "state/keys.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

// Cases and rows name only the fields they are about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace scanner {
namespace {

using term::KeyCode;
using term::KeyEvent;
using term::MOD_ALT;
using term::MOD_CONTROL;
using term::MOD_SHIFT;

// Used as a scroll position or page size, it makes a plain addition wrap round, so the cases with
// it show that the arithmetic stops at the ends instead.
constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();

KeyEvent ch(char32_t c, std::uint8_t mods = term::MOD_NONE) {
  return KeyEvent::character(c, mods);
}
KeyEvent key(KeyCode code) {
  return KeyEvent::named(code);
}

// The part of the App that the tables watch. A key that should do nothing has the same View before
// and after, which also catches an unwanted change of scroll or tab.
struct View {
  bool search_active = false;
  std::string query;
  std::size_t scroll = 0;
  std::size_t tab = 0;
};

// `quit` is the expected return value of handle_key; it comes last with a default so that only the
// few quitting cases need to name it.
struct Case {
  const char* what;
  View before;
  std::size_t rows;  // rows the active tab shows
  std::size_t visible_rows;
  KeyEvent key;
  View after;
  bool quit = false;
};

// An App whose Volume tab, and after-hours tab, each show `rows` rows.
App app_with_rows(std::size_t rows) {
  App app(1000);
  for (std::size_t i = 0; i < rows; ++i) {
    // Each symbol gets its own name, so insert_or_assign adds a row every time instead of
    // replacing one, and the count matches what the case asks for.
    std::string sym = "S" + std::to_string(i);
    app.rows.insert_or_assign(SymbolRow{.sym = sym, .last = 1});
    app.ah_rows.push_back(AhRow{.sym = sym});
  }
  return app;
}

// The starting state is written straight into the App and not reached by keys, which allows views
// that lie beyond the scroll limit, such as scroll 15 where the limit is 10.
void run(const Case& c) {
  App app = app_with_rows(c.rows);
  app.search_active = c.before.search_active;
  app.search_query = c.before.query;
  app.scroll = c.before.scroll;
  app.active_tab = c.before.tab;
  const bool quit = handle_key(c.key, app, c.visible_rows);
  EXPECT_EQ(quit, c.quit) << c.what;
  EXPECT_EQ(app.search_active, c.after.search_active) << c.what;
  EXPECT_EQ(app.search_query, c.after.query) << c.what;
  EXPECT_EQ(app.scroll, c.after.scroll) << c.what;
  EXPECT_EQ(app.active_tab, c.after.tab) << c.what;
}

// With the search line open, characters go into the query whatever their modifiers, so neither q
// nor Control-C quits. A change to the query sends scroll back to 0, and Backspace does so even on
// an empty query. Enter closes the line and keeps query and scroll, while Esc clears both. A code
// that is no Unicode character is dropped and leaves even the scroll alone.
TEST(KeysTest, SearchMode) {
  // Scroll and tab start away from 0, so a case can tell a value that was reset from one that was
  // kept.
  const View typing{true, "ab", 5, 3};
  const Case cases[] = {
      {"q is typed, not quit", typing, 30, 20, ch('q'), {true, "abq", 0, 3}},
      {"Control-C types c", typing, 30, 20, ch('c', MOD_CONTROL), {true, "abc", 0, 3}},
      {"Alt and Shift still type", typing, 30, 20, ch('X', MOD_ALT | MOD_SHIFT), {true, "abX", 0, 3}},
      {"digits are typed, the tab stays", typing, 30, 20, ch('9'), {true, "ab9", 0, 3}},
      {"slash is typed", typing, 30, 20, ch('/'), {true, "ab/", 0, 3}},
      {"Up does nothing", typing, 30, 20, key(KeyCode::Up), typing},
      {"Down does nothing", typing, 30, 20, key(KeyCode::Down), typing},
      {"PageUp does nothing", typing, 30, 20, key(KeyCode::PageUp), typing},
      {"PageDown does nothing", typing, 30, 20, key(KeyCode::PageDown), typing},
      {"Home does nothing", typing, 30, 20, key(KeyCode::Home), typing},
      {"Tab does nothing", typing, 30, 20, key(KeyCode::Tab), typing},
      {"F1 does nothing", typing, 30, 20, KeyEvent{KeyCode::F, 0, 1}, typing},
      {"Backspace removes one", typing, 30, 20, key(KeyCode::Backspace), {true, "a", 0, 3}},
      {"Backspace on empty", {true, "", 5, 3}, 30, 20, key(KeyCode::Backspace), {true, "", 0, 3}},
      {"Enter keeps query and scroll", typing, 30, 20, key(KeyCode::Enter), {false, "ab", 5, 3}},
      {"Esc clears", typing, 30, 20, key(KeyCode::Esc), {false, "", 0, 3}},
      {"a release event still types",
       typing,
       30,
       20,
       KeyEvent{KeyCode::Char, U'z', 0, 0, term::KeyKind::Release},
       {true, "abz", 0, 3}},
      {"2-byte character", typing, 30, 20, ch(U'\u00DF'), {true, "ab\xC3\x9F", 0, 3}},
      {"3-byte character", typing, 30, 20, ch(U'\u20AC'), {true, "ab\xE2\x82\xAC", 0, 3}},
      {"4-byte character", typing, 30, 20, ch(U'\U0001F600'), {true, "ab\xF0\x9F\x98\x80", 0, 3}},
      {"Backspace removes a 4-byte character whole",
       {true, "a\xF0\x9F\x98\x80", 5, 3},
       30,
       20,
       key(KeyCode::Backspace),
       {true, "a", 0, 3}},
      {"a surrogate is no character", typing, 30, 20, ch(0xD800), typing},
      {"beyond Unicode is no character", typing, 30, 20, ch(0x110000), typing},
  };
  for (const auto& c : cases) run(c);
}

// A query can stay in force with the search line closed, as it does here. Digit n selects tab
// index n - 1 and resets scroll but keeps the query, so 9 gives index 8. Slash starts with an
// empty query rather than going on with the old one. Letters are matched by case: with Control
// held, c quits and C does not.
TEST(KeysTest, NormalModeCommands) {
  const View view{false, "ab", 5, 3};
  const Case cases[] = {
      {"q quits", view, 30, 20, ch('q'), view, true},
      {"q with Control quits", view, 30, 20, ch('q', MOD_CONTROL), view, true},
      {"Control-C quits", view, 30, 20, ch('c', MOD_CONTROL), view, true},
      {"c alone does nothing", view, 30, 20, ch('c'), view},
      {"Q does nothing", view, 30, 20, ch('Q'), view},
      {"Control-Shift-C does nothing", view, 30, 20, ch('C', MOD_CONTROL | MOD_SHIFT), view},
      {"K does nothing", view, 30, 20, ch('K'), view},
      {"1 selects Volume", view, 30, 20, ch('1'), {false, "ab", 0, 0}},
      {"5 selects Active", view, 30, 20, ch('5'), {false, "ab", 0, 4}},
      {"9 selects after-hours", view, 30, 20, ch('9'), {false, "ab", 0, 8}},
      {"digits ignore modifiers", view, 30, 20, ch('2', MOD_ALT), {false, "ab", 0, 1}},
      {"0 does nothing", view, 30, 20, ch('0'), view},
      {"slash opens a fresh search", view, 30, 20, ch('/'), {true, "", 0, 3}},
      {"Esc clears the search", view, 30, 20, key(KeyCode::Esc), {false, "", 0, 3}},
      {"Esc without a search resets scroll", {false, "", 7, 0}, 30, 20, key(KeyCode::Esc), {false, "", 0, 0}},
      {"Enter does nothing", view, 30, 20, key(KeyCode::Enter), view},
      {"Backspace does nothing", view, 30, 20, key(KeyCode::Backspace), view},
      {"Home does nothing", view, 30, 20, key(KeyCode::Home), view},
      {"End does nothing", view, 30, 20, key(KeyCode::End), view},
      {"Delete does nothing", view, 30, 20, key(KeyCode::Delete), view},
      {"F5 does nothing", view, 30, 20, KeyEvent{KeyCode::F, 0, 5}, view},
  };
  for (const auto& c : cases) run(c);
}

TEST(KeysTest, Scrolling) {
  // The query is empty and the tab is the first, so all the rows of the case count towards the
  // limit.
  auto at = [](std::size_t scroll) { return View{false, "", scroll, 0}; };
  // The limit is rows minus visible rows, and 0 when the rows all fit. Downward keys clamp to it,
  // so PageDown from 0 aims for 20 and lands on 10, and Down from 15 goes back to 10. Upward keys
  // only stop at 0: PageUp from 25 gives 5. Down from the maximum must end at 30, where a wrapped
  // addition would give 0.
  const Case cases[] = {
      // 30 rows, 20 visible: the bottom limit is 10.
      {"Down moves one", at(3), 30, 20, key(KeyCode::Down), at(4)},
      {"j moves one", at(3), 30, 20, ch('j'), at(4)},
      {"Down stops at the limit", at(10), 30, 20, key(KeyCode::Down), at(10)},
      {"PageDown from 0", at(0), 30, 20, key(KeyCode::PageDown), at(10)},
      {"second PageDown stays", at(10), 30, 20, key(KeyCode::PageDown), at(10)},
      {"PageUp from 10", at(10), 30, 20, key(KeyCode::PageUp), at(0)},
      {"Up from 0 stays", at(0), 30, 20, key(KeyCode::Up), at(0)},
      {"k moves up", at(4), 30, 20, ch('k'), at(3)},
      // Rows shrank under a scrolled view.
      {"Down pulls back to the limit", at(15), 30, 20, key(KeyCode::Down), at(10)},
      {"PageDown pulls back to the limit", at(15), 30, 20, key(KeyCode::PageDown), at(10)},
      {"Up moves from where it is", at(15), 30, 20, key(KeyCode::Up), at(14)},
      {"PageUp moves from where it is", at(25), 30, 20, key(KeyCode::PageUp), at(5)},
      // Short lists.
      {"fewer rows: Down", at(0), 5, 20, key(KeyCode::Down), at(0)},
      {"fewer rows: PageDown", at(0), 5, 20, key(KeyCode::PageDown), at(0)},
      {"exactly visible rows: Down", at(0), 20, 20, key(KeyCode::Down), at(0)},
      {"exactly visible rows: PageDown", at(0), 20, 20, key(KeyCode::PageDown), at(0)},
      {"no rows: Down", at(0), 0, 20, key(KeyCode::Down), at(0)},
      // No room for the table.
      {"visible 0: PageDown stays", at(5), 30, 0, key(KeyCode::PageDown), at(5)},
      {"visible 0: PageUp stays", at(5), 30, 0, key(KeyCode::PageUp), at(5)},
      {"visible 0: Down reaches the row count", at(29), 30, 0, key(KeyCode::Down), at(30)},
      {"visible 0: Down stops at the row count", at(30), 30, 0, key(KeyCode::Down), at(30)},
      // Saturation at the ends of the integer range.
      {"Down at the maximum", at(MAX), 30, 0, key(KeyCode::Down), at(30)},
      {"PageDown by the maximum", at(3), 30, MAX, key(KeyCode::PageDown), at(0)},
      {"PageUp by the maximum", at(MAX), 30, MAX, key(KeyCode::PageUp), at(0)},
      {"Up at the maximum", at(MAX), 30, 20, key(KeyCode::Up), at(MAX - 1)},
  };
  for (const auto& c : cases) run(c);
}

// The limit must follow the rows the tab really shows, after both the tab's own filter and the
// search.
TEST(KeysTest, ScrollLimitCountsTheActiveTabsRowsAsNarrowed) {
  App app = app_with_rows(0);
  for (int i = 0; i < 40; ++i) {
    const std::string sym = (i % 2 ? "X" : "Y") + std::to_string(i);
    // Every fourth row rises, which gives 10 gainers, all of them Y rows since their numbers are
    // even. The other 30 fall: the 20 odd X rows and 10 Y rows. Losers narrowed by x therefore
    // show 20 rows, and with 5 visible the limit is 15. The lower-case query has to match the
    // upper-case names.
    app.rows.insert_or_assign(SymbolRow{.sym = sym, .last = 1, .chg = i % 4 == 0 ? 1.0 : -1.0});
    app.ah_rows.push_back(AhRow{.sym = sym});
  }
  struct Step {
    const char* what;
    std::size_t tab;
    std::string query;
    std::size_t limit;  // rows shown minus visible_rows 5
  };
  const Step steps[] = {
      {"Volume, all 40 rows", 0, "", 35},
      {"Gainers, 10 rows", 1, "", 5},
      {"Losers narrowed to the odd X rows", 2, "x", 15},
      {"after-hours, all 40", 8, "", 35},
      {"after-hours narrowed to 20", 8, "y", 15},
  };
  for (const auto& s : steps) {
    app.active_tab = s.tab;
    app.search_query = s.query;
    // Far past every limit in the table, so a single Down pulls the view back and leaves the limit
    // itself in scroll.
    app.scroll = 1000;
    EXPECT_FALSE(handle_key(key(KeyCode::Down), app, 5));
    EXPECT_EQ(app.scroll, s.limit) << s.what;
  }
}

TEST(KeysTest, TypingThenErasingMixedWidthCharacters) {
  App app(10);
  ASSERT_FALSE(handle_key(ch('/'), app, 20));
  // The characters take 1, 2, 3, 4 and 1 bytes in UTF-8, so an erase that removed single bytes
  // would leave a broken character behind.
  const char32_t typed[] = {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'z'};
  for (char32_t c : typed) ASSERT_FALSE(handle_key(ch(c), app, 20));
  EXPECT_EQ(app.search_query, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  // Five characters were typed but six results are listed: the last Backspace meets an empty query
  // and must leave it empty.
  const char* after_each_backspace[] = {
      "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9", "a", "", ""};
  for (const char* want : after_each_backspace) {
    handle_key(key(KeyCode::Backspace), app, 20);
    EXPECT_EQ(app.search_query, want);
  }
  // Esc leaves the search line; now q quits.
  EXPECT_FALSE(handle_key(key(KeyCode::Esc), app, 20));
  // With the search line still open, q would be typed and the call would return false, so this
  // also proves that Esc closed it.
  EXPECT_TRUE(handle_key(ch('q'), app, 20));
}

}  // namespace
}  // namespace scanner
