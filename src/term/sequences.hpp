#pragma once
// Every escape sequence the program writes to the terminal, spelled once.

#include <string_view>

namespace term::seq {

// Control Sequence Introducer: the start of cursor moves and SGR sequences built from numbers.
inline constexpr std::string_view CSI = "\x1b[";

inline constexpr std::string_view ENTER_ALT_SCREEN = "\x1b[?1049h";
inline constexpr std::string_view LEAVE_ALT_SCREEN = "\x1b[?1049l";
// Button, drag and any-motion reports, in urxvt and SGR encodings; switched off in reverse.
inline constexpr std::string_view ENABLE_MOUSE = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
inline constexpr std::string_view DISABLE_MOUSE = "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";

// Synchronized update: the terminal shows what comes between the two at once.
inline constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h";
inline constexpr std::string_view SYNC_END = "\x1b[?2026l";
// Default colours, no attributes.
inline constexpr std::string_view RESET_PEN = "\x1b[0m";
inline constexpr std::string_view CLEAR_SCREEN = "\x1b[2J";
// From the cursor to the end of its line.
inline constexpr std::string_view ERASE_TO_LINE_END = "\x1b[K";

}  // namespace term::seq
