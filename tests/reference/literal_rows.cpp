/*
 * Works out the active tab's list from a plain scan of the row table. literal_rows filters and
 * copies rows, then orders the copies through sort_value, so the list stays usable after the table
 * changes. Neither function takes a lock.
 */
#include "reference/literal_rows.hpp"

#include <algorithm>
#include <cmath>

#include "state/upper.hpp"

namespace scanner {

SortValue sort_value(SortKey key, const SymbolRow& r) {
  switch (key) {
    case SortKey::Vol:
      return r.vol;
    case SortKey::Chg:
      return r.chg.value_or(0.0);
    case SortKey::Gap:
      return r.gap.value_or(0.0);
    case SortKey::GapMagnitude:
      return std::fabs(r.gap.value_or(0.0));
    case SortKey::Tc:
      return r.tc;
    case SortKey::Hodc:
      return r.hodc;
    case SortKey::Vpm:
      return r.vpm;
    case SortKey::Dvol:
      return r.dvol;
    case SortKey::Symbol:
      return r.sym;
  }
  return 0.0;
}

std::vector<SymbolRow> literal_rows(const App& app) {
  const Tab& tab = TABS.at(app.active_tab);
  const std::string query = to_upper(app.search_query);
  std::vector<SymbolRow> list;
  for (const auto& entry : app.rows) {
    const SymbolRow& r = entry.second;
    if (tab.filter(r) && r.last > 0 && matches_search(r, query)) list.push_back(r);
  }
  // Descending order swaps the operands instead of negating the result, so equal values still
  // compare false both ways and keep their table order.
  std::stable_sort(list.begin(), list.end(), [&tab](const SymbolRow& a, const SymbolRow& b) {
    const SortValue va = sort_value(tab.key, a), vb = sort_value(tab.key, b);
    return tab.ascending ? va < vb : vb < va;
  });
  if (list.size() > app.max_rows) list.resize(app.max_rows);
  return list;
}

}  // namespace scanner
