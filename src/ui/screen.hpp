#pragma once
// The whole screen: layout, summary box, tab line, table and footer.

#include <cstddef>

#include "state/app.hpp"
#include "term/terminal.hpp"

namespace scanner {

inline constexpr term::Color ROW_STRIPE = term::Color::rgb(20, 20, 28);

// The frame step: splits the screen, locks the App, draws summary and table, unlocks.
void draw_frame(term::Frame& frame, const SharedApp& shared);

// With the App locked by the caller.
void render_summary(const App& app, term::Frame& frame, term::Rect area);
void render_table(const App& app, term::Frame& frame, term::Rect area);
void render_footer(std::size_t scroll, std::size_t total, term::Frame& frame, term::Rect area);

}  // namespace scanner
