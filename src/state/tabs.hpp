#pragma once
// The eight row tabs: labels, filters and sort orders; the search rule.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/records.hpp"
#include "state/row_table.hpp"
#include "state/upper.hpp"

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

// The search rule, for a query already upper-cased by to_upper.
bool matches_search(const SymbolRow& row, std::string_view upper_query);
bool matches_search(const AhRow& row, std::string_view upper_query);

// The row's key in `tab`'s display order (the first eight bytes of the symbol for the symbol
// tab, where equal keys are ordered by the whole symbol).
std::uint64_t sort_key(const Tab& tab, const SymbolRow& row);

// The rows of `tab` in display order, at most max_rows of them: those with a price that pass
// the filter and the search. The pointers are valid while nothing changes `rows`.
std::vector<const SymbolRow*> select_rows(const RowTable& rows, const Tab& tab, std::string_view upper_query,
                                          std::size_t max_rows);
// The length select_rows would return, counted without ordering anything.
std::size_t count_rows(const RowTable& rows, const Tab& tab, std::string_view upper_query,
                       std::size_t max_rows);

}  // namespace scanner
