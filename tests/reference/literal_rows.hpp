#pragma once
// A tab's rows the literal way: copy every admitted row, stably sort them all by the value of
// the tab's field (not its key), cut to max_rows. Independent of the keys the indexes and
// select_rows order by, so that a wrong key shows against it.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "state/app.hpp"
#include "state/tabs.hpp"

namespace scanner {

using SortValue = std::variant<double, std::int64_t, std::uint32_t, std::string>;

// The field `key` stands for, as the row holds it (an absent one as 0).
SortValue sort_value(SortKey key, const SymbolRow& row);

// The active tab's list (not AH_TAB), rows with equal values in table order.
std::vector<SymbolRow> literal_rows(const App& app);

}  // namespace scanner
