#include "state/tabs.hpp"

#include <optional>
#include <string>

#include "base/utf8.hpp"

namespace scanner {

bool no_filter(const SymbolRow&) {
  return true;
}
bool gainers_filter(const SymbolRow& row) {
  return row.chg && *row.chg > 0;
}
bool losers_filter(const SymbolRow& row) {
  return row.chg && *row.chg < 0;
}
bool hod_filter(const SymbolRow& row) {
  return row.hodc != 0;
}

namespace {

// Holds the upper-cased name between calls so that searching many rows allocates once.
std::string& name_scratch() {
  thread_local std::string scratch;
  return scratch;
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Upper-casing ASCII maps byte to byte, so an ASCII text is searched in place instead of
// being upper-cased into a copy first. Same result as find on the upper-cased copy.
bool ascii_upper_contains(std::string_view text, std::string_view upper_query) {
  if (upper_query.size() > text.size()) return false;
  const std::size_t last_start = text.size() - upper_query.size();
  for (std::size_t i = 0; i <= last_start; ++i) {
    std::size_t j = 0;
    while (j < upper_query.size() && ascii_upper(text[i + j]) == upper_query[j]) ++j;
    if (j == upper_query.size()) return true;
  }
  return false;
}

bool matches(std::string_view sym, std::optional<std::string_view> name, std::string_view upper_query) {
  if (upper_query.empty() || sym.find(upper_query) != std::string_view::npos) return true;
  if (!name) return false;
  if (base::utf8::is_ascii(*name)) return ascii_upper_contains(*name, upper_query);
  std::string& upper = name_scratch();
  to_upper_into(*name, upper);
  return upper.find(upper_query) != std::string::npos;
}

}  // namespace

bool matches_search(const SymbolRow& row, std::string_view upper_query) {
  return matches(row.sym, row.name ? std::optional(*row.name) : std::nullopt, upper_query);
}

bool matches_search(const AhRow& row, std::string_view upper_query) {
  return matches(row.sym, row.name ? std::optional<std::string_view>(*row.name) : std::nullopt, upper_query);
}

}  // namespace scanner
