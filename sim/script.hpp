#pragma once
// Scripted mode: a file of feed texts and directives (the syntax is in outgoing.hpp).

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "outgoing.hpp"

namespace sim {

using Script = std::vector<Outgoing>;

struct ScriptError {
  std::size_t line;  // 1-based
  std::string message;
};

// Parses the whole script text; the first bad line fails it. Lines end with LF or CRLF.
std::variant<Script, ScriptError> parse_script(std::string_view text);

// Reads and parses a script file; errors name the file and line.
std::variant<Script, std::string> load_script(const std::string& path);

}  // namespace sim
