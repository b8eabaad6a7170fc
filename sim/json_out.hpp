#pragma once
// Appending JSON values to a text: just enough to write feed messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace sim::json {

// A quoted JSON string with every character that needs it escaped.
void append_string(std::string& out, std::string_view text);
// The shortest text that reads back as the same double; non-finite values become 0.
void append_number(std::string& out, double value);
void append_integer(std::string& out, std::int64_t value);

// A text of exactly `size` bytes that looks like a feed message (a JSON object while there is
// room for one) but carries no rows; or, given a symbol, an update of one row of that symbol.
std::string blob(std::size_t size, std::string_view sym = {});

}  // namespace sim::json
