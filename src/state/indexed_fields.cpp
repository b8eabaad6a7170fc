/*
 * Condenses one row into flags, tab bits and sort keys, computed from that row alone.
 */
#include "state/indexed_fields.hpp"

#include <utility>

namespace scanner {

IndexedRow indexed_row(const SymbolRow& row) {
  IndexedRow r;
  IndexedFields& f = r.fields;
  // An absent change and a real 0 look alike here; only HAS_CHG tells them apart.
  f.chg = row.chg.value_or(0.0);
  f.flags = IndexedFields::HELD;
  if (row.last > 0) f.flags |= IndexedFields::PRICED;
  if (row.chg) f.flags |= IndexedFields::HAS_CHG;
  if (row.chg && row.sector) f.flags |= IndexedFields::IN_SECTOR;
  if (row.hodc != 0) f.flags |= IndexedFields::AT_HIGH;
  for (std::size_t t = 0; t < TABS.size(); ++t)
    if (row.last > 0 && TABS[t].filter(row)) f.tabs |= static_cast<TabBits>(1u << t);
  // Expanded at compile time, since row_key takes its sort key as a template argument.
  [&]<std::size_t... C>(std::index_sequence<C...>) {
    ((r.keys[C] = row_key<COLUMN_KEYS[C]>(row)), ...);
  }
  (std::make_index_sequence<COLUMNS>{});
  return r;
}

}  // namespace scanner
