#pragma once
// The summary box: what it shows, read from the board's indexes, and how it is drawn.

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "term/widgets.hpp"

namespace scanner {

inline constexpr std::size_t SUMMARY_TOP = 3;

struct SectorMove {
  std::string_view name;  // points into the App (its rows or its indexes)
  double average = 0;
};

// Everything the four summary lines need. The views and pointers are valid while the lock
// under which they were gathered is held and the rows do not change.
struct SummaryFacts {
  bool connected = false;
  std::size_t active = 0;
  std::size_t up = 0;
  std::size_t down = 0;
  std::size_t hod_count = 0;
  std::vector<SectorMove> sectors;        // largest magnitude first, at most SUMMARY_TOP
  std::vector<const SymbolRow*> leaders;  // largest dvol first, at most SUMMARY_TOP
  std::vector<const SymbolRow*> hod;      // largest hodc first, at most SUMMARY_TOP

  std::size_t flat() const { return active > up + down ? active - (up + down) : 0; }
};

// Read from the App's indexes (brought up to date with the rows first): ties in the leaders go
// by row id, in the sectors by name.
SummaryFacts summarize(const App& app);

// The four text lines of the box, for a box `width` columns wide inside (a symbol of any
// length is copied only as far as it can show).
std::vector<term::Line> summary_lines(const SummaryFacts& facts,
                                      std::size_t width = std::numeric_limits<std::size_t>::max());

// Draws the bordered box with its titles and the lines inside it.
void draw_summary(term::Buffer& buf, term::Rect area, const SummaryFacts& facts);
// The same for the App's rows, with the App locked by the caller.
void render_summary(const App& app, term::Buffer& buf, term::Rect area);

}  // namespace scanner
