#pragma once
// The lower box: tab line, the table of the selected tab, footer.

#include <cstddef>
#include <span>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "term/widgets.hpp"
#include "ui/kept_lines.hpp"

namespace scanner {

inline constexpr term::Color ROW_SHADE = term::Color::rgb(20, 20, 28);

// The first and one-past-last list positions that the table turns into lines.
struct Window {
  std::size_t start = 0;
  std::size_t end = 0;
};
Window visible_window(std::size_t scroll, std::size_t total, std::size_t height);

term::Line tab_line(const App& app);
term::Line footer_line(std::size_t scroll, std::size_t total);

// The box with everything inside it, for a row list already chosen for the active tab
// (the after-hours list when active_tab is AH_TAB, the main list otherwise).
void draw_table_box(term::Buffer& buf, term::Rect area, const App& app,
                    std::span<const SymbolRow* const> rows);
void draw_table_box(term::Buffer& buf, term::Rect area, const App& app, std::span<const AhRow* const> rows);

// With the App locked by the caller: the table box of the active tab. With `kept`, a row line
// whose row and place are as the last frame drew them is copied from `kept`, and the lines
// drawn are stored there; the table's lines must be blank beforehand.
void render_table(const App& app, term::Buffer& buf, term::Rect area, KeptTable* kept = nullptr);
void render_footer(std::size_t scroll, std::size_t total, term::Buffer& buf, term::Rect area);

}  // namespace scanner
