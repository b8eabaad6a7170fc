#pragma once
// Feed texts, with the pauses between them, written as a scanner-sim script that plays them
// back unchanged.

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace scanner::record {

// One feed text as one script line, without its line end. Most texts are their own line; a
// text that a line cannot carry (a line break in it, a leading "#!", or nothing at all) goes
// into a directive that the script already reads.
std::string script_line(std::string_view text);

class ScriptWriter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ScriptWriter(std::ostream& out) : out_(out) {}

  // Writes the pause since the previous text, then the text. Pauses are measured from the
  // first text and rounded there, so a long recording does not drift by a millisecond per
  // text; the first text has no pause before it.
  void write(std::string_view text, Clock::time_point arrived);

 private:
  std::ostream& out_;
  std::optional<Clock::time_point> first_;
  std::chrono::milliseconds written_{0};  // pauses written so far
};

}  // namespace scanner::record
