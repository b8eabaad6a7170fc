#pragma once
// The user interface loop: one frame a turn, then at most one event.

#include <chrono>
#include <cstddef>
#include <optional>

#include "state/app.hpp"
#include "term/backend.hpp"
#include "term/input.hpp"
#include "term/terminal.hpp"

namespace scanner {

inline constexpr std::chrono::milliseconds EVENT_WAIT{100};

// The page size of the key handler: the height of the table region, header included.
std::size_t visible_rows(std::optional<term::Size> size);

// Turns until a key asks to quit; returns then. Throws what the terminal throws.
void run_loop(term::Terminal& terminal, term::Input& input, const SharedApp& shared);

}  // namespace scanner
