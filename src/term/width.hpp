#pragma once
// How many terminal columns text takes.

#include <cstddef>
#include <string_view>

namespace term {

// Display width of one Unicode scalar value: 0, 1 or 2 terminal columns.
int char_width(char32_t c);
// Display width of a UTF-8 text (invalid bytes count as one column each).
std::size_t text_width(std::string_view utf8);

}  // namespace term
