#pragma once
// How many terminal columns text takes.

#include <cstddef>
#include <string_view>

namespace term {

// A control character would garble the terminal: the buffer and the frame diff show it as
// U+FFFD, like bytes that are not UTF-8, and it takes the one column that U+FFFD takes.
constexpr bool shown_as_replacement(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Display width of one Unicode scalar value: 0, 1 or 2 terminal columns.
int char_width(char32_t c);
// True for a code point that stands for no character: unassigned, or a noncharacter. It has no
// glyph, and terminals measure it each their own way, so it is written to the terminal as U+FFFD
// and takes the one column that U+FFFD takes.
bool stands_for_no_character(char32_t c);
// Display width of a UTF-8 text (invalid bytes count as one column each).
std::size_t text_width(std::string_view utf8);

}  // namespace term
