#pragma once
// What the indexes of the board know of one row: the fields that decide its place in the tab
// lists and the summary figures, as they were when the row was last folded in. The indexes
// compare rows by these, never by the rows themselves, so that a row can be found by its old
// place after the feed has overwritten it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/records.hpp"
#include "state/row_table.hpp"
#include "state/tabs.hpp"

namespace scanner {

struct IndexedFields {
  enum Flag : std::uint8_t {
    HELD = 1,       // the id is a row that the indexes hold
    PRICED = 2,     // last > 0
    HAS_CHG = 4,    // chg present
    IN_SECTOR = 8,  // chg and sector present: counted in its sector's average
  };

  std::int64_t vol = 0;
  std::int64_t tc = 0;
  std::int64_t vpm = 0;
  double chg = 0;  // 0 when absent, which is how the tabs order a row without one
  double gap = 0;  // the same
  double dvol = 0;
  std::uint32_t hodc = 0;
  std::uint32_t sector = 0;  // the sector's id in SectorTotals, with IN_SECTOR
  std::uint8_t flags = 0;
  std::uint8_t tabs = 0;  // bit t: admitted by TABS[t] (a price and the tab's filter)

  bool has(Flag f) const { return (flags & f) != 0; }
};
static_assert(sizeof(IndexedFields) == 64, "one per row held: memory per row");

// The fields of a row as it stands; `sector` is left for the caller to resolve.
inline IndexedFields indexed_fields(const SymbolRow& row) {
  IndexedFields f;
  f.vol = row.vol;
  f.tc = row.tc;
  f.vpm = row.vpm;
  f.chg = row.chg.value_or(0.0);
  f.gap = row.gap.value_or(0.0);
  f.dvol = row.dvol;
  f.hodc = row.hodc;
  f.flags = IndexedFields::HELD;
  if (row.last > 0) f.flags |= IndexedFields::PRICED;
  if (row.chg) f.flags |= IndexedFields::HAS_CHG;
  if (row.chg && row.sector) f.flags |= IndexedFields::IN_SECTOR;
  for (std::size_t t = 0; t < TABS.size(); ++t)
    if (row.last > 0 && TABS[t].filter(row)) f.tabs |= static_cast<std::uint8_t>(1u << t);
  return f;
}

using FieldsById = std::vector<IndexedFields>;

}  // namespace scanner
