#pragma once
// Upper-casing into a caller's buffer, for loops that upper-case many texts.

#include <string>
#include <string_view>

namespace scanner {

// Same mapping as to_upper; replaces the contents of out and reuses its storage.
void to_upper_into(std::string_view utf8, std::string& out);

}  // namespace scanner
