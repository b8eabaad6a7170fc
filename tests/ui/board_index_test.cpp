// The board's indexes against the whole-board scans they replaced: on random boards full of
// ties, after every message, every tab's list (with and without a search, any max_rows, any
// window), the summary figures and the whole screen must be what the scans give, with tied rows
// in id order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "facts_match.hpp"
#include "reference/reference_screen.hpp"
#include "reference/select_rows.hpp"
#include "state/app.hpp"
#include "state/tabs.hpp"
#include "state/upper.hpp"
#include "ui/layout.hpp"
#include "ui/screen.hpp"
#include "ui/summary.hpp"

namespace scanner {
namespace {

const std::vector<std::string> NAMES = {"Alpha Holdings", "Straße AG", "été Inc", "ΑΒΓ Corp", "Big Holdings"};
const std::vector<std::string> SECTORS = {"Tech", "Energy", "Health", "Materials and Mining Co"};
// Upper-cased queries: "SS" matches "Straße" only through full upper-casing, "É" only a
// non-ASCII name, "S1" symbols.
const std::vector<std::string> QUERIES = {"", "HOLDINGS", "SS", "É", "S1", "ΑΒ", "NOTHING"};

// Rows with values from tiny ranges, so that most sort keys tie with others.
class RandomBoard {
 public:
  RandomBoard(unsigned seed, int symbols) : rng_(seed), symbols_(symbols) {}

  SymbolRow row() {
    SymbolRow r;
    r.sym = "S" + std::to_string(pick(symbols_));
    if (pick(4) != 0) r.name = NAMES[pick(static_cast<int>(NAMES.size()))];
    r.last = pick(5) == 0 ? 0 : pick(3) + 1;  // some without a price
    if (pick(5) != 0) r.chg = (pick(9) - 4) / 4.0;
    r.vol = pick(4);
    if (pick(3) != 0) r.gap = (pick(7) - 3) / 2.0;
    r.hodc = static_cast<std::uint32_t>(pick(3));
    r.dvol = pick(4) * 1000.0;
    if (pick(4) != 0) r.sector = SECTORS[pick(static_cast<int>(SECTORS.size()))];
    r.tc = pick(3);
    r.vpm = pick(3) - 1;
    return r;
  }
  std::vector<SymbolRow> rows(int n) {
    std::vector<SymbolRow> out;
    for (int i = 0; i < n; ++i) out.push_back(row());
    return out;
  }
  WsMessage message() {
    const int kind = pick(12);
    if (kind == 0) return Snapshot{rows(pick(symbols_))};  // most rows held leave
    if (kind == 1) {
      AfterHoursGainers ah;
      for (int i = pick(6); i > 0; --i) {
        SymbolRow r = row();
        ah.symbols.push_back(AhRow{r.sym, r.name ? std::optional<std::string>(*r.name) : std::nullopt, r.last,
                                   1, r.chg.value_or(0), r.vol, r.dvol});
      }
      return ah;
    }
    return Update{rows(pick(8) + 1)};
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
  int symbols_;
};

std::vector<std::string> syms(const std::vector<const SymbolRow*>& rows) {
  std::vector<std::string> out;
  for (const SymbolRow* r : rows) out.push_back(r->sym);
  return out;
}

// Every tab, query and max_rows: the list, its length and windows of it (some past its end).
void expect_lists_match(App& app) {
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    for (const std::string& query : QUERIES) {
      for (std::size_t max_rows : {std::size_t{0}, std::size_t{3}, std::numeric_limits<std::size_t>::max()}) {
        app.active_tab = tab;
        app.search_query = query;
        app.max_rows = max_rows;
        const auto want = syms(reference_rows(app));
        SCOPED_TRACE("tab " + std::to_string(tab) + " query " + query + " max_rows " +
                     std::to_string(max_rows));
        ASSERT_EQ(syms(app.get_rows()), want);
        ASSERT_EQ(app.total_rows(), count_rows(app.rows, TABS[tab], to_upper(query), max_rows));
        for (std::size_t first : {std::size_t{0}, std::size_t{2}, want.size(), want.size() + 5}) {
          const std::size_t last = first + 4;
          std::vector<std::string> part(
              want.begin() + static_cast<std::ptrdiff_t>(std::min(first, want.size())),
              want.begin() + static_cast<std::ptrdiff_t>(std::min(last, want.size())));
          ASSERT_EQ(syms(app.rows_between(first, last)), part) << "window from " << first;
        }
      }
    }
  }
  app.active_tab = 0;
  app.search_query.clear();
  app.max_rows = 50;
}

void expect_facts_match(const App& app) {
  testing::expect_same_facts(summarize(app), reference_facts(app));
}

TEST(BoardIndex, ListsAndFiguresMatchTheScansAfterEveryMessage) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomBoard board(seed, 40);
    auto shared = make_shared_app(50);
    for (int step = 0; step < 40; ++step) {
      apply_message(shared, board.message());
      expect_lists_match(shared->app);
      expect_facts_match(shared->app);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Enough rows that the ordered lists split and merge their blocks many times over.
TEST(BoardIndex, ListsMatchTheScansOnALargeChangingBoard) {
  RandomBoard board(77, 5000);
  auto shared = make_shared_app(50);
  apply_message(shared, Snapshot{board.rows(4000)});
  for (int step = 0; step < 40; ++step) {
    apply_message(shared, Update{board.rows(400)});
    if (step % 8 != 7) continue;
    App& app = shared->app;
    for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
      app.active_tab = tab;
      app.max_rows = std::numeric_limits<std::size_t>::max();
      ASSERT_EQ(syms(app.get_rows()), syms(reference_rows(app))) << "tab " << tab;
    }
    app.search_query = "é";
    ASSERT_EQ(syms(app.get_rows()), syms(reference_rows(app)));
    app.search_query.clear();
    expect_facts_match(app);
  }
  // A snapshot of fewer rows: everything else leaves every list.
  apply_message(shared, Snapshot{board.rows(30)});
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    shared->app.active_tab = tab;
    ASSERT_EQ(syms(shared->app.get_rows()), syms(reference_rows(shared->app))) << "tab " << tab;
  }
  expect_facts_match(shared->app);
}

// One tab shown at a time while the rows change, as a trader watches: every other tab gathers
// changes between its showings (the same row changed again and again, rows entering and
// leaving its filter, a few or more than a fresh sort costs) and must come back exact, with
// short row limits (only the first rows of a list are held) and without.
TEST(BoardIndex, TabsNotShownComeBackExact) {
  RandomBoard board(5, 3000);
  auto shared = make_shared_app(std::numeric_limits<std::size_t>::max());
  apply_message(shared, Snapshot{board.rows(2500)});
  App& app = shared->app;
  for (int step = 0; step < 90; ++step) {
    // A short list holds only its first rows, which changes push out and pull back in.
    app.max_rows = std::vector<std::size_t>{3, 50, std::numeric_limits<std::size_t>::max()}[step / 30];
    const int changed = std::vector<int>{1, 3, 20, 60, 150, 400}[static_cast<std::size_t>(board.pick(6))];
    apply_message(shared, Update{board.rows(changed)});
    app.active_tab = static_cast<std::size_t>(board.pick(static_cast<int>(TABS.size())));
    app.search_query = board.pick(4) == 0 ? "S1" : "";
    SCOPED_TRACE("step " + std::to_string(step) + " tab " + std::to_string(app.active_tab));
    ASSERT_EQ(syms(app.get_rows()), syms(reference_rows(app)));
    // Shown again after a change, on the frame after (the list shown is the one kept in order).
    apply_message(shared, Update{board.rows(2)});
    ASSERT_EQ(syms(app.get_rows()), syms(reference_rows(app)));
  }
}

// The drawn screen, cell by cell, with scrolling (also past the end), searches and the
// after-hours tab, as the main loop draws it: one frame after each message.
TEST(BoardIndex, ScreenMatchesTheScanScreen) {
  for (unsigned seed = 100; seed < 106; ++seed) {
    RandomBoard board(seed, 60);
    auto shared = make_shared_app(seed % 2 == 0 ? 50 : 7);
    Screen screen(shared);
    term::Buffer got(term::Rect{0, 0, 120, 24});
    term::Buffer want(got.area());
    for (int step = 0; step < 80; ++step) {
      apply_message(shared, board.message());
      App& app = shared->app;
      app.active_tab = static_cast<std::size_t>(board.pick(9));
      app.scroll = static_cast<std::size_t>(board.pick(70));
      app.search_query = board.pick(3) == 0 ? QUERIES[static_cast<std::size_t>(board.pick(7))] : "";
      got.reset();
      want.reset();
      screen.draw(got);
      draw_reference_frame(want, app);
      for (std::uint16_t y = 0; y < got.area().height; ++y)
        ASSERT_EQ(got.row_text(y), want.row_text(y)) << "seed " << seed << " step " << step << " line " << y;
      for (std::uint16_t y = 0; y < got.area().height; ++y)
        for (std::uint16_t x = 0; x < got.area().width; ++x)
          ASSERT_TRUE(got.at(x, y) == want.at(x, y))
              << "seed " << seed << " step " << step << " at " << x << "," << y;
    }
  }
}

// Sector sums past the largest double (the feed's numbers go up to it): the summary must read
// what the whole-board sums read, an infinite average, and come back to the finite one as the
// rows that took it there change, one message at a time; the screen with it.
TEST(BoardIndex, SectorSumsPastTheLargestDoubleMatchTheScan) {
  constexpr double MAX = std::numeric_limits<double>::max();
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, double>> rows;  // sector and chg
    std::vector<double> later;                         // the chg of each row, changed in turn
  };
  const std::vector<Case> cases = {
      {"two rows of one sector", {{"Tech", 1e308}, {"Tech", 1e308}}, {1, 3}},
      {"below the lowest double", {{"Tech", -1e308}, {"Tech", -1e308}}, {-1, -3}},
      {"the largest thrice, beside a sector below the lowest",
       {{"Tech", MAX}, {"Energy", 0.5}, {"Tech", MAX}, {"Energy", -MAX}, {"Tech", MAX}, {"Energy", -MAX}},
       {2, 0.25, 1, -0.5, 0, -1}},
      {"beside sectors that do not overflow",
       {{"Health", 4}, {"Tech", 1e308}, {"Energy", -2}, {"Tech", 1e308}},
       {4, 1e307, -2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto shared = make_shared_app(50);
    Screen screen(shared);
    term::Buffer got(term::Rect{0, 0, 120, 12});
    term::Buffer want(got.area());
    std::vector<SymbolRow> rows;
    for (const auto& [sector, chg] : c.rows) {
      SymbolRow r;
      r.sym = "S" + std::to_string(rows.size());
      r.last = 1;
      r.chg = chg;
      r.sector = sector;
      rows.push_back(r);
    }
    apply_message(shared, Snapshot{rows});
    for (std::size_t step = 0; step <= rows.size(); ++step) {
      SCOPED_TRACE("rows changed " + std::to_string(step));
      if (step > 0) {
        rows[step - 1].chg = c.later[step - 1];
        apply_message(shared, Update{{rows[step - 1]}});
      }
      const App& app = shared->app;
      // The case is what it is meant to be: the whole-board sum overflows at first, not at last.
      const double leading = reference_facts(app).sectors.at(0).average;
      if (step == 0) {
        ASSERT_TRUE(std::isinf(leading)) << leading;
      }
      if (step == rows.size()) {
        ASSERT_TRUE(std::isfinite(leading)) << leading;
      }
      expect_facts_match(app);
      got.reset();
      want.reset();
      screen.draw(got);
      draw_reference_frame(want, app);
      for (std::uint16_t y = 0; y < SUMMARY_HEIGHT; ++y) EXPECT_EQ(got.row_text(y), want.row_text(y));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace scanner
