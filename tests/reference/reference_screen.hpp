#pragma once
// The screen worked out the plain way, from all rows at every frame, as the board was drawn
// before it had indexes: the whole-board selection and summary scans, with ties put in the
// order the indexes give them (by row id; sectors by name). Tests and fuzzers hold the
// program's screen to it; the program does not use it.

#include <vector>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "ui/summary.hpp"

namespace scanner {

// The active tab's list (AH_TAB excluded) from select_rows over all rows, ties in id order.
std::vector<const SymbolRow*> reference_rows(const App& app);
// The summary figures from one pass over all rows; the sector averages sum in id order.
SummaryFacts reference_facts(const App& app);
// The whole screen from the two above.
void draw_reference_frame(term::Buffer& buf, const App& app);

}  // namespace scanner
