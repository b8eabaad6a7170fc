/*
 * Writes each text as one script line, after a pause line when time has passed since the last one.
 */
#include "script_writer.hpp"

namespace scanner::record {

std::string script_line(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string line = "#!hex ";
    line.reserve(line.size() + 2 * text.size());
    // The unsigned type keeps the shifted value within 0 to 15 for bytes from 0x80 up. A line feed
    // becomes "0a".
    for (const unsigned char c : text) {
      line += DIGITS[c >> 4];
      line += DIGITS[c & 0xf];
    }
    return line;
  }
  // "#!text" carries the rest of its line as it is, an empty rest included.
  if (text.empty()) return "#!text";
  if (text.starts_with("#!")) return "#!text " + std::string(text);
  return std::string(text);
}

void ScriptWriter::write(std::string_view text, Clock::time_point arrived) {
  if (!first_) first_ = arrived;
  // Texts at 0, 1.4 and 2.8 ms round to 0, 1 and 3, giving pauses of 1 and 2 ms.
  const auto elapsed = std::chrono::round<std::chrono::milliseconds>(arrived - *first_);
  if (elapsed > written_) {
    out_ << "#!sleep " << (elapsed - written_).count() << '\n';
    written_ = elapsed;
  }
  out_ << script_line(text) << '\n';
}

}  // namespace scanner::record
