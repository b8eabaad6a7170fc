#pragma once
// The row tabs, in one table: each tab's label, filter, the key it is ordered by and the
// direction. The indexes, the tab line, the tab keys and the after-hours tab's place derive from
// TABS. Also the search rule.

#include <array>
#include <cstddef>
#include <string_view>

#include "state/records.hpp"
#include "state/row_keys.hpp"
#include "state/upper.hpp"

namespace scanner {

using RowFilter = bool (*)(const SymbolRow&);

bool no_filter(const SymbolRow& row);
bool gainers_filter(const SymbolRow& row);
bool losers_filter(const SymbolRow& row);
bool hod_filter(const SymbolRow& row);

struct Tab {
  std::string_view label;  // shown after the digit of the key that selects the tab
  RowFilter filter;
  SortKey key;
  bool ascending;
};

inline constexpr auto TABS = std::to_array<Tab>({
    {"Volume", no_filter, SortKey::Vol, false},
    {"Gainers", gainers_filter, SortKey::Chg, false},
    {"Losers", losers_filter, SortKey::Chg, true},
    {"Gaps", no_filter, SortKey::GapMagnitude, false},
    {"Active", no_filter, SortKey::Tc, false},
    {"HOD", hod_filter, SortKey::Hodc, false},
    {"Vol/Min", no_filter, SortKey::Vpm, false},
    {"All", no_filter, SortKey::Symbol, true},
});
inline constexpr std::size_t TAB_COUNT = TABS.size();
// The after-hours list, after the row tabs.
inline constexpr std::size_t AH_TAB = TAB_COUNT;
static_assert(AH_TAB < 9, "each tab and the after-hours list are selected by a digit key from 1");

// The search rule, for a query already upper-cased by to_upper.
bool matches_search(const SymbolRow& row, std::string_view upper_query);
bool matches_search(const AhRow& row, std::string_view upper_query);

}  // namespace scanner
