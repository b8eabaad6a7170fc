#pragma once
// The fixed heights of the screen's parts. The frame is laid out with them, and the page
// size of the key handler is derived from them, so the two cannot drift apart.

#include <cstddef>
#include <cstdint>

namespace scanner {

// The summary box, borders included; the table box takes the rest of the screen.
inline constexpr std::uint16_t SUMMARY_HEIGHT = 6;
// Inside the table box's top and bottom border, from the top: the tab line, a blank line,
// the table (header included), the footer.
inline constexpr std::uint16_t TABLE_BOX_BORDERS = 2;
inline constexpr std::uint16_t TAB_LINE_HEIGHT = 1;
inline constexpr std::uint16_t TAB_GAP_HEIGHT = 1;
inline constexpr std::uint16_t FOOTER_HEIGHT = 1;

// The screen lines that are not table lines.
inline constexpr std::uint16_t FIXED_LINES =
    SUMMARY_HEIGHT + TABLE_BOX_BORDERS + TAB_LINE_HEIGHT + TAB_GAP_HEIGHT + FOOTER_HEIGHT;

// The table's lines, header included, on a screen `screen_height` lines tall.
constexpr std::size_t table_lines(std::uint16_t screen_height) {
  return screen_height > FIXED_LINES ? std::size_t{screen_height} - FIXED_LINES : 0;
}

}  // namespace scanner
