// The summary box: its four lines for the cases that matter, their styles, and the figures
// read from the indexes against the whole-board reference.

#include "ui/summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "facts_match.hpp"
#include "reference/reference_screen.hpp"
#include "screen_test_util.hpp"

namespace scanner {
namespace {

using testing::has_look;
using testing::Look;
using testing::make_row;
using testing::put;
using testing::render_screen;
namespace color = term::color;

// Starts from make_row and adds the fields the summary's sector, dollar and highs lines depend on:
// sector, dvol and hodc. The remaining fields keep the defaults of SymbolRow.
SymbolRow full_row(std::string sym, double last, std::optional<double> chg, std::optional<std::string> sector,
                   double dvol, std::uint32_t hodc) {
  auto r = make_row(std::move(sym), last, chg);
  r.sector = std::move(sector);
  r.dvol = dvol;
  r.hodc = hodc;
  return r;
}

// One board and the text expected from it. `what` also becomes part of the test's name, so it has
// to stay unique after the name function below has replaced its spaces and punctuation.
struct LinesCase {
  const char* what;
  bool connected;
  std::vector<SymbolRow> rows;
  // In screen order: connection and counts, sectors, dollar leaders, highs. The test compares the
  // whole vector, so an extra or absent line fails as well.
  std::vector<std::string> lines;
};

class SummaryLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SummaryLines, Texts) {
  const auto& c = GetParam();
  App app(50);
  app.connected = c.connected;
  // put takes its row by value, so the shared const case is copied and stays unchanged.
  for (const auto& r : c.rows) put(app, r);
  EXPECT_EQ(testing::summary_texts(summarize(app)), c.lines);
}

// In "market" two rows rise and one falls, and flat is the remainder: 5 - 2 - 1 = 2, so NOCH,
// which has no change, counts as flat beside FLAT. Sectors go by size of move, 1.2, 0.9, 0.3,
// whatever the sign. Leaders go by dvol and stop at three, which drops both rows with 10. The
// highs line counts just the rows with hodc above zero. In the name-cutting case É takes two bytes
// in UTF-8, so "Énergie reno" is twelve characters but thirteen bytes: the cut must count
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryLines,
    ::testing::Values(
        LinesCase{"empty",
                  false,
                  {},
                  {"● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", "Sectors:  no data",
                   "$ Leaders:  no data", "HOD Breaks:  0 symbols"}},
        LinesCase{
            "market",
            true,
            {full_row("NVDA", 100, 1.2, "Technology", 812.4e6, 9),
             full_row("TSLA", 50, -0.9, "Energy", 640e6, 7), full_row("AAPL", 10, 0.3, "Utilities", 35000, 0),
             full_row("FLAT", 5, 0.0, std::nullopt, 10, 0),
             full_row("NOCH", 5, std::nullopt, std::nullopt, 10, 0)},
            {"● Connected  │  5 symbols  │  ▲ 2  ▼ 1  ─ 2",
             "Sectors:  Technology +1.2%  ·  Energy -0.9%  ·  Utilities +0.3%",
             "$ Leaders:  NVDA $812.4M  ·  TSLA $640.0M  ·  AAPL $35K",
             "HOD Breaks:  2 symbols  ·  Top: NVDA 9x  TSLA 7x"}},
        // A row without a price counts in up but not in active: flat saturates at 0. It is
        // never a dollar leader, but it can be on the highs line.
        LinesCase{"no price",
                  false,
                  {full_row("ZERO", 0, 2.5, std::nullopt, 9e9, 4)},
                  {"● Disconnected  │  0 symbols  │  ▲ 1  ▼ 0  ─ 0", "Sectors:  no data",
                   "$ Leaders:  no data", "HOD Breaks:  1 symbols  ·  Top: ZERO 4x"}},
        // Averages +0.5 (from two rows), -2.0, +1.0 and +0.1: by magnitude, three shown.
        LinesCase{"sector order",
                  true,
                  {full_row("A1", 1, 0.2, "Alpha", 5, 0), full_row("A2", 1, 0.8, "Alpha", 4, 0),
                   full_row("B1", 1, -2.0, "Beta", 3, 0), full_row("C1", 1, 1.0, "Gamma", 2, 0),
                   full_row("D1", 1, 0.1, "Delta", 1, 0)},
                  {"● Connected  │  5 symbols  │  ▲ 4  ▼ 1  ─ 0",
                   "Sectors:  Beta -2.0%  ·  Gamma +1.0%  ·  Alpha +0.5%",
                   "$ Leaders:  A1 $5  ·  A2 $4  ·  B1 $3", "HOD Breaks:  0 symbols"}},
        LinesCase{"sector names cut to twelve characters",
                  true,
                  {full_row("A", 1, -3.0, "Communication Services", 3, 0),
                   full_row("B", 1, 1.0, "Énergie renouvelable", 2, 0),
                   full_row("C", 1, 0.5, "Twelve chars", 1, 0)},
                  {"● Connected  │  3 symbols  │  ▲ 2  ▼ 1  ─ 0",
                   "Sectors:  Communicatio -3.0%  ·  Énergie reno +1.0%  ·  Twelve chars +0.5%",
                   "$ Leaders:  A $3  ·  B $2  ·  C $1", "HOD Breaks:  0 symbols"}},
        // Sector names are compared exactly; a sector without a change adds nothing.
        LinesCase{"sector needs a change",
                  true,
                  {full_row("A", 1, std::nullopt, "Tech", 2, 0), full_row("B", 1, 2.0, std::nullopt, 1, 0)},
                  {"● Connected  │  2 symbols  │  ▲ 1  ▼ 0  ─ 1", "Sectors:  no data",
                   "$ Leaders:  A $2  ·  B $1", "HOD Breaks:  0 symbols"}},
        LinesCase{"sector case matters",
                  true,
                  {full_row("A", 1, 2.0, "tech", 2, 0), full_row("B", 1, -1.0, "Tech", 1, 0)},
                  {"● Connected  │  2 symbols  │  ▲ 1  ▼ 1  ─ 0", "Sectors:  tech +2.0%  ·  Tech -1.0%",
                   "$ Leaders:  A $2  ·  B $1", "HOD Breaks:  0 symbols"}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "no price"
      // turns into "no_price".
      std::string name = info.param.what;
      // The cast matters because std::isalnum is undefined for negative values, which a plain char
      // can hold.
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

// One gain, one loss and one unchanged row give each counter a 1 and each colour a place to
// appear. Rows 1 to 4 of the buffer hold the four summary lines, below the box's top border.
TEST(SummaryStyle, PiecesCarryTheirColours) {
  App app(50);
  app.connected = true;
  put(app, full_row("UPPP", 10, 1.5, "Tech", 5e6, 3));
  // Prints as -0.0% with one decimal, yet has to count as down and be drawn red.
  put(app, full_row("DOWN", 10, -0.04, "Energy", 4e6, 0));
  put(app, full_row("ZERO", 10, 0.0, "Flat", 3e6, 0));
  const auto buf = render_screen(app, 120, 8);
  // has_look compares foreground, background and attributes together, so `green` also demands a
  // default background and no bold.
  const Look green{color::GREEN}, red{color::RED}, gray{color::DARK_GRAY}, plain{};

  EXPECT_TRUE(has_look(buf, 1, "●", green));
  EXPECT_TRUE(has_look(buf, 1, " Connected  │  3 symbols  │  ", plain));
  EXPECT_TRUE(has_look(buf, 1, "▲ 1", green));
  EXPECT_TRUE(has_look(buf, 1, "▼ 1", red));
  EXPECT_TRUE(has_look(buf, 1, "─ 1", gray));

  EXPECT_TRUE(has_look(buf, 2, "Sectors:  ", gray));
  EXPECT_TRUE(has_look(buf, 2, "Tech ", plain));
  EXPECT_TRUE(has_look(buf, 2, "+1.5%", green));
  EXPECT_TRUE(has_look(buf, 2, "-0.0%", red));  // the colour follows the unrounded value
  EXPECT_TRUE(has_look(buf, 2, "+0.0%", {color::WHITE}));
  EXPECT_TRUE(has_look(buf, 2, "  ·  ", plain));

  EXPECT_TRUE(has_look(buf, 3, "$ Leaders:  ", gray));
  // The symbol and its amount are separate pieces: bold white for the name, default style for the
  // figure after it.
  EXPECT_TRUE(has_look(buf, 3, "UPPP", {color::WHITE, {}, term::ATTR_BOLD}));
  EXPECT_TRUE(has_look(buf, 3, " $5.0M", plain));

  EXPECT_TRUE(has_look(buf, 4, "HOD Breaks:  ", gray));
  EXPECT_TRUE(has_look(buf, 4, "1 symbols  ·  Top: ", plain));
  EXPECT_TRUE(has_look(buf, 4, "UPPP", {color::YELLOW, {}, term::ATTR_BOLD}));
  EXPECT_TRUE(has_look(buf, 4, " 3x", {color::YELLOW}));

  // buf keeps the connected frame, so the change needs a second render.
  app.connected = false;
  const auto off = render_screen(app, 120, 8);
  EXPECT_TRUE(has_look(off, 1, "●", red));
  EXPECT_TRUE(has_look(off, 1, " Disconnected  │  3 symbols  │  ", plain));
}

// The figures read from the indexes against the reference (every list copied and stably sorted
// whole, ties by row id, sectors by name), on data full of ties.
TEST(SummarySelection, MatchesTheReference) {
  // The fixed seed makes a run repeatable with the same standard library. The rounds share one
  // generator, so a round's data depends on the draws made before it.
  std::mt19937 rng(12345);
  const std::vector<std::string> sectors = {"A", "B", "C", "D", "E", "F", "G"};
  for (int round = 0; round < 40; ++round) {
    App app(50);
    app.connected = round % 2 == 0;
    // Zero is in the range, so an empty board can come up too.
    const int n = std::uniform_int_distribution<int>(0, 300)(rng);
    for (int i = 0; i < n; ++i) {
      SymbolRow r;
      r.sym = "S" + std::to_string(i);
      r.last = std::uniform_int_distribution<int>(0, 3)(rng);  // a quarter without price
      // About a quarter of the rows get no change. The others are multiples of 0.25 from -5 to 5,
      // which doubles hold exactly, so sector sums do not depend on the order of adding and equal
      // averages compare as equal.
      if (rng() % 4) r.chg = std::uniform_int_distribution<int>(-20, 20)(rng) / 4.0;
      // Drawn independently of the change, so a row can have a sector without a change or the
      // reverse. Seven names against three shown places force a selection.
      if (rng() % 3) r.sector = sectors[rng() % sectors.size()];
      // Only 31 different values for up to 300 rows, so the leaders are often decided by the tie
      // rule.
      r.dvol = std::uniform_int_distribution<int>(0, 30)(rng) * 1000.0;
      r.hodc = std::uniform_int_distribution<std::uint32_t>(0, 6)(rng);
      put(app, r);
    }
    // Adds the round to failures reported from inside the helper, whose own line numbers would not
    // tell the rounds apart.
    SCOPED_TRACE("round " + std::to_string(round));
    testing::expect_same_facts(summarize(app), reference_facts(app));
  }
}

}  // namespace
}  // namespace scanner
