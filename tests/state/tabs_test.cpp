/*
 * Checks which rows a tab lists, in what order and how many, through get_rows, get_ah_rows and
 * total_rows. Tests build a state by hand: `add` puts rows into the table, and `shown` selects a
 * tab and returns the symbols it lists, to be held against a list written out in the test. Small
 * cases pin the filters, orders, upper-casing and search rule; a seeded random run then compares
 * get_rows with the result of literal_rows. The selected tab and the search text live in App and
 * stay set, so total_rows answers for whatever was selected last.
 */
#include "state/tabs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "reference/literal_rows.hpp"
#include "state/app.hpp"

// Rows are written with designated initializers naming only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace scanner {
namespace {

// Positions in TABS, which the tests index with them. LabelsInTabOrder pins that order, so moving
// a tab means changing both.
constexpr std::size_t VOLUME = 0, GAINERS = 1, LOSERS = 2, GAPS = 3, ACTIVE = 4, HOD = 5, VOL_MIN = 6,
                      ALL = 7;

// A row whose symbol is already in the table replaces the old one, so tests that count rows give
// each its own symbol.
void add(App& app, SymbolRow row) {
  app.rows.insert_or_assign(std::move(row));
}

std::vector<std::string> syms(const std::vector<const SymbolRow*>& rows) {
  std::vector<std::string> out;
  for (const SymbolRow* r : rows) out.push_back(r->sym);
  return out;
}

std::vector<std::string> syms(const std::vector<const AhRow*>& rows) {
  std::vector<std::string> out;
  for (const AhRow* r : rows) out.push_back(r->sym);
  return out;
}

// Leaves the tab selected; total_rows checks that follow a call rely on that.
std::vector<std::string> shown(App& app, std::size_t tab) {
  app.active_tab = tab;
  return syms(app.get_rows());
}

// Filters, fields and directions are checked by the rows they produce below; the labels are
// exact screen texts.
TEST(TabsTest, LabelsInTabOrder) {
  const std::vector<std::string_view> want = {"Volume", "Gainers", "Losers",  "Gaps",
                                              "Active", "HOD",     "Vol/Min", "All"};
  ASSERT_EQ(TABS.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(TABS[i].label, want[i]) << i;
}

// Calls the filters directly, so the rows need no symbol. Negative zero is neither above nor below
// zero and so is no gainer and no loser; the largest hodc would turn negative if it were read as a
// signed 32-bit number.
TEST(TabsTest, Filters) {
  struct Case {
    SymbolRow row;
    bool gainers, losers, hod;
  };
  const Case cases[] = {
      {SymbolRow{.chg = 0.5}, true, false, false},
      {SymbolRow{.chg = -0.5}, false, true, false},
      {SymbolRow{.chg = 0.0}, false, false, false},
      {SymbolRow{.chg = -0.0}, false, false, false},
      {SymbolRow{}, false, false, false},  // chg absent
      {SymbolRow{.hodc = 1}, false, false, true},
      {SymbolRow{.hodc = std::numeric_limits<std::uint32_t>::max()}, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(no_filter(c.row));
    EXPECT_EQ(gainers_filter(c.row), c.gainers);
    EXPECT_EQ(losers_filter(c.row), c.losers);
    EXPECT_EQ(hod_filter(c.row), c.hod);
  }
}

TEST(TabsTest, SortOrders) {
  // The row limit of 50 is far above the five rows, so nothing is cut and only filter and order
  // shape the lists.
  App app(50);
  // Each field orders the five rows differently, and every tab shows at least two of them, so
  // every tab's field and direction show in its list.
  add(app, {.sym = "B", .last = 1, .chg = -1, .vol = 10, .gap = 5, .hodc = 0, .tc = 3, .vpm = 7});
  add(app, {.sym = "AB", .last = 1, .chg = -10, .vol = 30, .gap = -7, .hodc = 2, .tc = 1, .vpm = -1});
  add(app, {.sym = "A", .last = 1, .chg = -3, .vol = 20, .gap = 2, .hodc = 1, .tc = 2, .vpm = 9});
  add(app, {.sym = "C", .last = 1, .chg = 4, .vol = -5, .hodc = 9, .tc = -1, .vpm = 0});  // gap absent
  add(app, {.sym = "D", .last = 1, .chg = 2, .vol = 15, .gap = -4, .hodc = 0, .tc = 4, .vpm = 5});

  struct Case {
    std::size_t tab;
    std::vector<std::string> want;
  };
  // Gaps go by size without sign, so -7 comes before 5. Losers run from the most negative up,
  // while the other numeric tabs run from the largest down.
  const Case cases[] = {
      {VOLUME, {"AB", "A", "D", "B", "C"}},   // 30, 20, 15, 10, -5
      {GAINERS, {"C", "D"}},                  // 4, 2
      {LOSERS, {"AB", "A", "B"}},             // -10, -3, -1
      {GAPS, {"AB", "B", "D", "A", "C"}},     // -7, 5, -4, 2, absent as 0
      {ACTIVE, {"D", "B", "A", "AB", "C"}},   // 4, 3, 2, 1, -1
      {HOD, {"C", "AB", "A"}},                // 9, 2, 1; hodc 0 is filtered out
      {VOL_MIN, {"A", "B", "D", "C", "AB"}},  // 9, 7, 5, 0, -1
      {ALL, {"A", "AB", "B", "C", "D"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(app, c.tab), c.want) << TABS[c.tab].label;
}

// Four of the symbols share their first eight bytes, so a key made from those bytes alone cannot
// order them. Bytes compare as unsigned: 0xC3 (195) comes after 'a' (97), which comes after 'Z'
// (90); as signed chars the non-ASCII symbol would come first.
TEST(TabsTest, SymbolOrderIsBytewiseBeyondEightBytes) {
  App app(50);
  for (const char* s : {"ABCDEFGHZ", "ABCDEFGH", "ABCDEFGHA", "\xC3\x84", "ABCDEFGH\xC3\x84", "Z", "a"}) {
    add(app, {.sym = s, .last = 1});
  }
  EXPECT_EQ(shown(app, ALL), (std::vector<std::string>{"ABCDEFGH", "ABCDEFGHA", "ABCDEFGHZ",
                                                       "ABCDEFGH\xC3\x84", "Z", "a", "\xC3\x84"}));
}

TEST(TabsTest, RowsWithoutPositiveLastAreOnNoTab) {
  App app(50);
  app.search_query = "xyz";
  for (double last : {0.0, -0.0, -1.0}) {
    for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
      // Both rows pass the tab's filter and the search; only `last` tells them apart.
      const double chg = tab == LOSERS ? -5 : 5;
      app.rows.clear();
      // XYZ has the larger numbers, so if it slipped through it would show up in the list and in
      // the count. OK matches the search by its name alone.
      add(app, {.sym = "XYZ", .name = "Xyz", .last = last, .chg = chg, .vol = 9, .gap = 9, .hodc = 3});
      add(app, {.sym = "OK", .name = "Xyz", .last = 0.01, .chg = chg, .vol = 1, .gap = 1, .hodc = 1});
      EXPECT_EQ(shown(app, tab), std::vector<std::string>{"OK"}) << TABS[tab].label << " last " << last;
      EXPECT_EQ(app.total_rows(), 1u);
    }
  }
}

TEST(TabsTest, AbsentChangeIsOnlyOffGainersAndLosers) {
  App app(50);
  // hodc is 1 so that the row passes the HOD filter; otherwise its absence there would hide what
  // the missing change does.
  add(app, {.sym = "X", .last = 2, .hodc = 1});
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    const bool listed = tab != GAINERS && tab != LOSERS;
    EXPECT_EQ(shown(app, tab).size(), listed ? 1u : 0u) << TABS[tab].label;
  }
}

// The limit cuts the tabs in TABS but not the after-hours list, which keeps all 120 rows in the
// order they were added.
TEST(TabsTest, RowLimit) {
  App app(50);
  for (int i = 0; i < 120; ++i) {
    add(app, {.sym = "S" + std::to_string(i), .last = 1, .vol = i});
    app.ah_rows.push_back({.sym = "H" + std::to_string(i), .last = 1});
  }
  app.active_tab = VOLUME;
  auto rows = app.get_rows();
  ASSERT_EQ(rows.size(), 50u);
  // With volumes 0 to 119, the 50 kept are 119 down to 70.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->vol, 119 - static_cast<std::int64_t>(i));
  EXPECT_EQ(app.total_rows(), 50u);

  app.active_tab = AH_TAB;
  auto ah = get_ah_rows(app);
  ASSERT_EQ(ah.size(), 120u);
  for (std::size_t i = 0; i < ah.size(); ++i) EXPECT_EQ(ah[i], &app.ah_rows[i]);  // received order
  EXPECT_EQ(app.total_rows(), 120u);

  // A limit of zero must give empty lists rather than unlimited ones, and still leave the AH_TAB
  // count alone.
  App none(0);
  none.rows = app.rows;
  none.ah_rows = app.ah_rows;
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    EXPECT_TRUE(shown(none, tab).empty());
    EXPECT_EQ(none.total_rows(), 0u);
  }
  none.active_tab = AH_TAB;
  EXPECT_EQ(none.total_rows(), 120u);
}

TEST(TabsTest, UpperCasing) {
  struct Case {
    std::string in, want;
  };
  // Upper-casing can change a text's length, as with one letter becoming SS. Literals are split
  // after \x9F because a following 'e' is a hex digit and would be read as part of the escape.
  const Case cases[] = {
      {"", ""},
      {"abc-1.b", "ABC-1.B"},
      {"Abacus Corp", "ABACUS CORP"},
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},                                               // ß becomes SS
      {"istanbul", "ISTANBUL"},                                  // root locale: no dotted capital I
      {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\x84\xC3\x96\xC3\x9C"},  // äöü
      {"\xEF\xAC\x81x", "FIX"},                                  // the fi ligature expands
      {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93"},  // αβγ
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper(c.in), c.want) << c.in;
  // Broken UTF-8 from a hostile feed still yields text, with its letters upper-cased.
  EXPECT_EQ(to_upper("ab\xFF").substr(0, 2), "AB");
}

// The query is upper-cased before the match, the symbol is compared as it stands and the name is
// upper-cased. So "ab" becomes "AB", which misses the symbol "ab" but is found in the name "xaBx",
// seen as "XABX".
TEST(TabsTest, SearchRule) {
  struct Case {
    std::string sym;
    std::optional<std::string> name;
    std::string query;  // as typed
    bool match;
  };
  const Case cases[] = {
      {"AB", std::nullopt, "ab", true},
      {"XY", "Abacus Corp", "ab", true},
      {"ab", std::nullopt, "ab", false},  // the symbol is never converted
      {"ab", "zzz", "ab", false},
      {"ab", "xaBx", "ab", true},  // but its name is
      {"ZZ",
       "Stra\xC3\x9F"
       "e AG",
       "strasse", true},
      {"ZZ", "Strasse AG",
       "stra\xC3\x9F"
       "e",
       true},
      {"ZZ", "Gro\xC3\x9F", "\xC3\x9F", true},
      {"ZZ", std::nullopt, "", true},
      {"ZZ", "Anything", "zz", true},
      {"ZZ", "Anything", "thing x", false},
      {"ZZ", "Anything", "ANY", true},
  };
  for (const auto& c : cases) {
    const std::string query = to_upper(c.query);
    EXPECT_EQ(matches_search(SymbolRow{.sym = c.sym, .name = c.name}, query), c.match)
        << c.sym << " / " << c.name.value_or("(none)") << " / " << c.query;
    // The same rule must hold for both row types, so each case runs through both overloads.
    EXPECT_EQ(matches_search(AhRow{.sym = c.sym, .name = c.name}, query), c.match);
  }
}

TEST(TabsTest, SearchNarrowsBothKindsOfTab) {
  App app(50);
  add(app, {.sym = "AB", .last = 1, .vol = 3});
  add(app, {.sym = "XY", .name = "Abacus Corp", .last = 1, .vol = 2});
  add(app, {.sym = "ab", .last = 1, .vol = 1});
  app.ah_rows = {{.sym = "Q2", .name = "Cabin"}, {.sym = "Q1"}, {.sym = "ZAB"}};

  app.search_query = "";
  EXPECT_EQ(shown(app, VOLUME), (std::vector<std::string>{"AB", "XY", "ab"}));
  // Stored as typed: get_rows and get_ah_rows have to upper-case it themselves.
  app.search_query = "ab";
  EXPECT_EQ(shown(app, VOLUME), (std::vector<std::string>{"AB", "XY"}));
  // Works although the Volume tab is still selected, as get_ah_rows does not depend on active_tab.
  // "Cabin" matches as "CABIN", and the received order is kept.
  EXPECT_EQ(syms(get_ah_rows(app)), (std::vector<std::string>{"Q2", "ZAB"}));
  app.search_query = "nothing";
  EXPECT_TRUE(shown(app, VOLUME).empty());
  app.active_tab = AH_TAB;
  EXPECT_EQ(app.total_rows(), 0u);
}

// Ranges small enough that most rows tie with others, so selection at the cut has to
// pick among equal keys; symbols share long prefixes to exercise the fallback comparison.
SymbolRow random_row(std::mt19937& rng, int index) {
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  static const double floats[] = {
      -3, -1.5, -0.0, 0.0, 0.5, 1.5, 3, -std::numeric_limits<double>::infinity(), 1e300};
  // Absent one time in four. The 9 is the length of `floats`, as the 6 below is that of
  // `prefixes`; change them together.
  auto maybe_float = [&]() -> std::optional<double> {
    if (pick(4) == 0) return std::nullopt;
    return floats[pick(9)];
  };
  static const char* prefixes[] = {"", "A", "ABCDEFGH", "ABCDEFGHI", "\xC3\x9F", "b"};
  SymbolRow r;
  // The "#index" ending makes every symbol unique, so adding never replaces a row. Index 9 with
  // prefix "A" and two Zs gives "A2ZZ#9".
  r.sym = std::string(prefixes[pick(6)]) + std::to_string(index % 7) + std::string(pick(3), 'Z') + "#" +
          std::to_string(index);
  if (pick(3) == 0) r.name = pick(2) ? "Alpha Beta" : "Gamma \xC3\x9F";
  // About one row in eight has no positive last and must stay off every tab, whatever its other
  // values.
  r.last = pick(8) == 0 ? 0.0 : 1.0;
  r.chg = maybe_float();
  r.gap = maybe_float();
  r.vol = pick(5) - 2;
  r.hodc = static_cast<std::uint32_t>(pick(3));
  // The ends of the 64-bit range catch sort keys built by arithmetic that overflows, such as
  // negating the smallest value.
  r.tc = pick(4) == 0 ? std::numeric_limits<std::int64_t>::min() : pick(4);
  r.vpm = pick(4) == 0 ? std::numeric_limits<std::int64_t>::max() : pick(4);
  return r;
}

TEST(TabsTest, SelectionEqualsLiteralAlgorithmOnTies) {
  std::mt19937 rng(2024);
  // Limits and searches are both picked by round % 6, so they always pair up the same way: limit 3
  // goes with "ss", for instance. 5000 is above the 600 rows a round can have, so nothing is cut
  // there.
  const std::size_t limits[] = {0, 1, 3, 50, 400, 5000};
  const char* searches[] = {"", "a", "ss", "\xC3\x9F", "abcdefgh", "#1"};
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    const int count = std::uniform_int_distribution<int>(0, 600)(rng);
    App app(limits[round % 6]);
    for (int i = 0; i < count; ++i) add(app, random_row(rng, i));
    app.search_query = searches[round % 6];
    for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
      app.active_tab = tab;
      const auto fast = app.get_rows();
      const auto literal = literal_rows(app);
      ASSERT_EQ(fast.size(), literal.size()) << TABS[tab].label << " round " << round;
      EXPECT_EQ(app.total_rows(), fast.size());
      // Sorting the pointers brings repeats together, so adjacent_find reports a row listed twice.
      std::vector<const SymbolRow*> distinct = fast;
      std::sort(distinct.begin(), distinct.end());
      EXPECT_EQ(std::adjacent_find(distinct.begin(), distinct.end()), distinct.end());
      for (std::size_t i = 0; i < fast.size(); ++i) {
        // Only the sort values are compared, not the symbols, so which of several tied rows is
        // chosen at the cut stays open. The checks around this one make sure that each chosen row
        // is distinct, held in the table and entitled to be listed.
        ASSERT_EQ(sort_value(TABS[tab].key, *fast[i]), sort_value(TABS[tab].key, literal[i]))
            << TABS[tab].label << " round " << round << " position " << i;
        ASSERT_EQ(&app.rows.at(fast[i]->sym), fast[i]);  // points into the state
        const std::string query = to_upper(app.search_query);
        ASSERT_TRUE(TABS[tab].filter(*fast[i]) && fast[i]->last > 0 && matches_search(*fast[i], query));
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 5000);  // the rounds really compared rows, not empty lists
}

// The feed cannot carry a not-a-number, but a state holding one must not break selection.
TEST(TabsTest, NotANumberDoesNotDisturbTheOtherRows) {
  App app(5);
  for (int i = 0; i < 200; ++i) {
    const double gap = i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(i);
    add(app, {.sym = "S" + std::to_string(i), .last = 1, .gap = gap});
  }
  app.active_tab = GAPS;
  const auto rows = app.get_rows();
  ASSERT_EQ(rows.size(), 5u);
  std::vector<double> finite;
  for (const SymbolRow* r : rows) {
    // Dereferencing gap is fine here because every row above sets it, if only to a not-a-number.
    if (!std::isnan(*r->gap)) finite.push_back(*r->gap);
  }
  EXPECT_TRUE(std::is_sorted(finite.rbegin(), finite.rend()));
  // 198 and 195 are multiples of three and hold not-a-numbers, so the finite gaps that reach the
  // bound of 194 are 199, 197, 196 and 194.
  for (double g : finite) EXPECT_GE(g, 199 - 5);
}

}  // namespace
}  // namespace scanner
