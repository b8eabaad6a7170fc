#pragma once
// Upper-casing for the search: Unicode default full upper-casing (root locale), with an ASCII
// fast path.

#include <string>
#include <string_view>

namespace scanner {

std::string to_upper(std::string_view utf8);

// Same mapping as to_upper, for loops that upper-case many texts; replaces the contents of out and reuses its
// storage.
void to_upper_into(std::string_view utf8, std::string& out);

}  // namespace scanner
