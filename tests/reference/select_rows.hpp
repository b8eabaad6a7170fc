#pragma once
// A tab's rows selected from the whole board at every call: every admitted row keyed, the first
// ones put in order. The indexes keep the same lists as rows change; tests hold them to this.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "state/records.hpp"
#include "state/row_table.hpp"
#include "state/tabs.hpp"

namespace scanner {

// The row's key in `tab`'s display order (the first eight bytes of the symbol for the symbol
// tab, where equal keys are ordered by the whole symbol).
std::uint64_t sort_key(const Tab& tab, const SymbolRow& row);

// The rows of `tab` in display order, at most max_rows of them: those with a price that pass
// the filter and the search; rows with equal keys in no particular order. The pointers are valid
// while nothing changes `rows`.
std::vector<const SymbolRow*> select_rows(const RowTable& rows, const Tab& tab, std::string_view upper_query,
                                          std::size_t max_rows);
// The length select_rows would return, counted without ordering anything.
std::size_t count_rows(const RowTable& rows, const Tab& tab, std::string_view upper_query,
                       std::size_t max_rows);

}  // namespace scanner
