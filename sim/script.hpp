#pragma once
// Scripted mode: a file of feed texts and directives (the syntax is in outgoing.hpp).

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "outgoing.hpp"

namespace sim {

using Script = std::vector<Outgoing>;

// Parses the whole script text; the first bad line fails it, with an error "N: what is wrong"
// (N counts from 1) so that a caller can put the file name in front. Lines end with LF or CRLF.
scanner::Result<Script> parse_script(std::string_view text);

// Reads and parses a script file; errors name the file and line ("path:N: what is wrong").
scanner::Result<Script> load_script(const std::string& path);

}  // namespace sim
