// The summary box: its four lines for the cases that matter, their styles, and the
// selection of the three leaders against a plain copy-and-sort.

#include "ui/summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "screen_test_util.hpp"

namespace scanner {
namespace {

using testing::has_look;
using testing::Look;
using testing::make_row;
using testing::put;
using testing::render_screen;
namespace color = term::color;

std::string text_of(const term::Line& line) {
  std::string s;
  for (const auto& span : line) s += span.text;
  return s;
}

SymbolRow full_row(std::string sym, double last, std::optional<double> chg, std::optional<std::string> sector,
                   double dvol, std::uint32_t hodc) {
  auto r = make_row(std::move(sym), last, chg);
  r.sector = std::move(sector);
  r.dvol = dvol;
  r.hodc = hodc;
  return r;
}

struct LinesCase {
  const char* what;
  bool connected;
  std::vector<SymbolRow> rows;
  std::vector<std::string> lines;
};

class SummaryLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SummaryLines, Texts) {
  const auto& c = GetParam();
  App app(50);
  app.connected = c.connected;
  for (const auto& r : c.rows) put(app, r);
  std::vector<std::string> got;
  for (const auto& line : summary_lines(summarize(app))) got.push_back(text_of(line));
  EXPECT_EQ(got, c.lines);
}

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
      std::string name = info.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

TEST(SummaryStyle, PiecesCarryTheirColours) {
  App app(50);
  app.connected = true;
  put(app, full_row("UPPP", 10, 1.5, "Tech", 5e6, 3));
  put(app, full_row("DOWN", 10, -0.04, "Energy", 4e6, 0));
  put(app, full_row("ZERO", 10, 0.0, "Flat", 3e6, 0));
  const auto buf = render_screen(app, 120, 8);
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
  EXPECT_TRUE(has_look(buf, 3, "UPPP", {color::WHITE, {}, term::ATTR_BOLD}));
  EXPECT_TRUE(has_look(buf, 3, " $5.0M", plain));

  EXPECT_TRUE(has_look(buf, 4, "HOD Breaks:  ", gray));
  EXPECT_TRUE(has_look(buf, 4, "1 symbols  ·  Top: ", plain));
  EXPECT_TRUE(has_look(buf, 4, "UPPP", {color::YELLOW, {}, term::ATTR_BOLD}));
  EXPECT_TRUE(has_look(buf, 4, " 3x", {color::YELLOW}));

  app.connected = false;
  const auto off = render_screen(app, 120, 8);
  EXPECT_TRUE(has_look(off, 1, "●", red));
  EXPECT_TRUE(has_look(off, 1, " Disconnected  │  3 symbols  │  ", plain));
}

// The selection of three against the plain algorithm (copy, stable sort, take three), on
// data full of ties. Tied items may come in any order, so the compared values are the keys.
TEST(SummarySelection, MatchesCopyAndSort) {
  std::mt19937 rng(12345);
  const std::vector<std::string> sectors = {"A", "B", "C", "D", "E", "F", "G"};
  for (int round = 0; round < 40; ++round) {
    App app(50);
    const int n = std::uniform_int_distribution<int>(0, 300)(rng);
    for (int i = 0; i < n; ++i) {
      SymbolRow r;
      r.sym = "S" + std::to_string(i);
      r.last = std::uniform_int_distribution<int>(0, 3)(rng);  // a quarter without price
      if (rng() % 4) r.chg = std::uniform_int_distribution<int>(-20, 20)(rng) / 4.0;
      if (rng() % 3) r.sector = sectors[rng() % sectors.size()];
      r.dvol = std::uniform_int_distribution<int>(0, 30)(rng) * 1000.0;
      r.hodc = std::uniform_int_distribution<std::uint32_t>(0, 6)(rng);
      put(app, r);
    }
    const SummaryFacts f = summarize(app);

    std::vector<const SymbolRow*> all;
    for (const auto& [k, r] : app.rows) all.push_back(&r);
    std::size_t active = 0, up = 0, down = 0, hod_count = 0;
    std::vector<double> dvols;
    std::vector<std::uint32_t> hodcs;
    std::map<std::string, std::vector<double>> lists;
    for (const auto* r : all) {
      if (r->last > 0) ++active, dvols.push_back(r->dvol);
      if (r->chg && *r->chg > 0) ++up;
      if (r->chg && *r->chg < 0) ++down;
      if (r->hodc != 0) ++hod_count, hodcs.push_back(r->hodc);
      if (r->sector && r->chg) lists[std::string(*r->sector)].push_back(*r->chg);
    }
    std::vector<double> magnitudes;
    for (const auto& [name, l] : lists) {
      double sum = 0;
      for (double v : l) sum += v;
      magnitudes.push_back(std::abs(sum / static_cast<double>(l.size())));
    }
    std::stable_sort(dvols.begin(), dvols.end(), std::greater<>());
    std::stable_sort(hodcs.begin(), hodcs.end(), std::greater<>());
    std::stable_sort(magnitudes.begin(), magnitudes.end(), std::greater<>());
    dvols.resize(std::min<std::size_t>(dvols.size(), 3));
    hodcs.resize(std::min<std::size_t>(hodcs.size(), 3));
    magnitudes.resize(std::min<std::size_t>(magnitudes.size(), 3));

    EXPECT_EQ(f.active, active);
    EXPECT_EQ(f.up, up);
    EXPECT_EQ(f.down, down);
    EXPECT_EQ(f.hod_count, hod_count);
    std::vector<double> got_dvols;
    for (const auto* r : f.leaders) got_dvols.push_back(r->dvol);
    EXPECT_EQ(got_dvols, dvols);
    std::vector<std::uint32_t> got_hodcs;
    for (const auto* r : f.hod) got_hodcs.push_back(r->hodc);
    EXPECT_EQ(got_hodcs, hodcs);
    ASSERT_EQ(f.sectors.size(), magnitudes.size());
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
      EXPECT_DOUBLE_EQ(std::abs(f.sectors[i].average), magnitudes[i]);
      const auto& l = lists.at(std::string(f.sectors[i].name));
      double sum = 0;
      for (double v : l) sum += v;
      EXPECT_DOUBLE_EQ(f.sectors[i].average, sum / static_cast<double>(l.size()));
    }
  }
}

}  // namespace
}  // namespace scanner
