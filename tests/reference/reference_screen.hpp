#pragma once
// The screen worked out from all rows at every frame: the whole-board selection and summary
// scans, with ties put in the order the indexes give them (by row id; sectors by name). Tests,
// fuzzers and benchmarks hold the program's screen to it.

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

// The program's screen from its indexes, drawn afresh (no line kept from an earlier frame) in
// one holding of the lock.
void draw_frame(term::Buffer& buf, const SharedApp& shared);

}  // namespace scanner
