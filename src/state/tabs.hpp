#pragma once
// The eight row tabs: labels, filters and sort orders; the search rule.

#include <array>
#include <string>
#include <string_view>

#include "state/records.hpp"

namespace scanner {

enum class SortField { Vol, Chg, Gap, Tc, Hodc, Vpm, Sym };

using RowFilter = bool (*)(const SymbolRow&);

bool no_filter(const SymbolRow& row);
bool gainers_filter(const SymbolRow& row);
bool losers_filter(const SymbolRow& row);
bool hod_filter(const SymbolRow& row);

struct Tab {
  std::string_view label;
  RowFilter filter;
  SortField sort_field;
  bool ascending;
  bool by_magnitude;
};

extern const std::array<Tab, 8> TABS;

// Unicode default full upper-casing (root locale), with an ASCII fast path.
std::string to_upper(std::string_view utf8);

// The search rule, for a query already upper-cased by to_upper.
bool matches_search(const SymbolRow& row, std::string_view upper_query);
bool matches_search(const AhRow& row, std::string_view upper_query);

}  // namespace scanner
