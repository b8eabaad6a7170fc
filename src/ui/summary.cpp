/*
 * Builds the bordered box of market figures in two stages. The App is first reduced to a
 * SummaryFacts, which is then formatted into styled lines and drawn inside the border. Only the
 * first stage reads the App; formatting and drawing need just the facts and the inner width. Those
 * facts hold pointers to rows, so the App must stay unchanged until drawing ends, which
 * Screen::draw ensures by holding the lock.
 */
#include "ui/summary.hpp"

#include <string>

#include "base/utf8.hpp"
#include "base/version.hpp"
#include "ui/format.hpp"

namespace scanner {

namespace {

using term::Line;
using term::Span;
using term::Style;
namespace color = term::color;

Style dark_gray() {
  return term::fg(color::DARK_GRAY);
}

const std::string SEPARATOR = "  \xC2\xB7  ";  // "  ·  "

Line breadth_line(const SummaryFacts& f) {
  Line line;
  line.push_back({"\xE2\x97\x8F", term::fg(f.connected ? color::GREEN : color::RED)});  // ●
  line.push_back({" " + std::string(f.connected ? "Connected" : "Disconnected") + "  \xE2\x94\x82  " +
                      std::to_string(f.active) + " symbols  \xE2\x94\x82  ",
                  {}});
  line.push_back({"\xE2\x96\xB2 " + std::to_string(f.up), term::fg(color::GREEN)});  // ▲
  line.push_back({"  ", {}});
  line.push_back({"\xE2\x96\xBC " + std::to_string(f.down), term::fg(color::RED)});  // ▼
  line.push_back({"  ", {}});
  line.push_back({"\xE2\x94\x80 " + std::to_string(f.flat()), dark_gray()});  // ─
  return line;
}

// Text is rounded but colour is not: an average of -0.04 reads "-0.0%" in red, and 0.04 reads
// "+0.0%" in green.
Line sectors_line(const SummaryFacts& f) {
  Line line{{"Sectors:  ", dark_gray()}};
  if (f.sectors.empty()) {
    line.push_back({"no data", dark_gray()});
    return line;
  }
  for (std::size_t i = 0; i < f.sectors.size(); ++i) {
    if (i > 0) line.push_back({SEPARATOR, {}});
    line.push_back({std::string(base::utf8::prefix(f.sectors[i].name, 12)) + " ", {}});
    line.push_back({fmt_pct(f.sectors[i].average), signed_color(f.sectors[i].average)});
  }
  return line;
}

// The unit is picked before rounding, so 2,500,000 shows as "$2.5M" but 999,999 as "$1000K".
Line leaders_line(const SummaryFacts& f, std::size_t width) {
  Line line{{"$ Leaders:  ", dark_gray()}};
  if (f.leaders.empty()) {
    line.push_back({"no data", dark_gray()});
    return line;
  }
  for (std::size_t i = 0; i < f.leaders.size(); ++i) {
    if (i > 0) line.push_back({SEPARATOR, {}});
    line.push_back(
        {std::string(term::reachable_part(f.leaders[i]->sym, width)), term::fg(color::WHITE).bold()});
    line.push_back({" " + fmt_dollars(f.leaders[i]->dvol), {}});
  }
  return line;
}

// The count comes from the breadth figures and the list is requested with a limit of SUMMARY_TOP,
// so the count can exceed the symbols named. With an empty list the line ends after the count.
Line hod_line(const SummaryFacts& f, std::size_t width) {
  Line line{{"HOD Breaks:  ", dark_gray()}, {std::to_string(f.hod_count) + " symbols", {}}};
  if (f.hod.empty()) return line;
  line.push_back({"  \xC2\xB7  Top: ", {}});
  for (std::size_t i = 0; i < f.hod.size(); ++i) {
    if (i > 0) line.push_back({"  ", {}});
    line.push_back({std::string(term::reachable_part(f.hod[i]->sym, width)), term::fg(color::YELLOW).bold()});
    line.push_back({" " + std::to_string(f.hod[i]->hodc) + "x", term::fg(color::YELLOW)});
  }
  return line;
}

}  // namespace

static_assert(SUMMARY_TOP <= BoardFigures::LEADERS_READY,
              "the figures hold fewer leaders than the summary shows");

// One reference to the figures serves every query, so counts, sectors and leaders come from the
// same fold. Row ids are resolved to addresses here, sparing the line builders any access to the
// App.
SummaryFacts summarize(const App& app) {
  const BoardFigures& figures = app.fold_written_rows().figures();
  SummaryFacts f;
  f.connected = app.connected;
  const Breadth& b = figures.breadth();
  f.active = b.active;
  f.up = b.up;
  f.down = b.down;
  f.hod_count = b.hod_count;
  for (const SectorAverage& s : figures.sectors(SUMMARY_TOP)) f.sectors.push_back({s.name, s.average});
  for (RowId id : figures.dollar_leaders(SUMMARY_TOP)) f.leaders.push_back(&app.rows.row(id));
  for (RowId id : figures.hod_leaders(SUMMARY_TOP)) f.hod.push_back(&app.rows.row(id));
  return f;
}

// Four lines exactly fill the box: SUMMARY_HEIGHT is 6 and the borders take 2. A fifth would be
// dropped by draw_paragraph unless that height grows too.
std::vector<Line> summary_lines(const SummaryFacts& facts, std::size_t width) {
  return {breadth_line(facts), sectors_line(facts), leaders_line(facts, width), hod_line(facts, width)};
}

void draw_summary(term::Buffer& buf, term::Rect area, const SummaryFacts& facts) {
  term::Block block;
  block.title_top_left = {{" glintmoss Scanner ", {}}};
  block.title_bottom_right = {{" v" + std::string(VERSION_TEXT) + " ", dark_gray()}};
  // The border goes first because it yields the inner rectangle, whose width the lines are built
  // for.
  const term::Rect inner = term::draw_block(buf, area, block);
  term::draw_paragraph(buf, inner, summary_lines(facts, inner.width));
}

void render_summary(const App& app, term::Buffer& buf, term::Rect area) {
  draw_summary(buf, area, summarize(app));
}

}  // namespace scanner
