#include "state/indexed_fields.hpp"

#include <cmath>

#include "state/sort_keys.hpp"

namespace scanner {

IndexedRow indexed_row(const SymbolRow& row) {
  using namespace sort_keys;
  IndexedRow r;
  IndexedFields& f = r.fields;
  f.chg = row.chg.value_or(0.0);
  f.flags = IndexedFields::HELD;
  if (row.last > 0) f.flags |= IndexedFields::PRICED;
  if (row.chg) f.flags |= IndexedFields::HAS_CHG;
  if (row.chg && row.sector) f.flags |= IndexedFields::IN_SECTOR;
  if (row.hodc != 0) f.flags |= IndexedFields::AT_HIGH;
  for (std::size_t t = 0; t < TABS.size(); ++t)
    if (row.last > 0 && TABS[t].filter(row)) f.tabs |= static_cast<std::uint8_t>(1u << t);
  r.keys[COL_VOL] = signed_key(row.vol);
  r.keys[COL_CHG] = float_key(f.chg);
  r.keys[COL_GAP_MAGNITUDE] = float_key(std::fabs(row.gap.value_or(0.0)));
  r.keys[COL_TC] = signed_key(row.tc);
  r.keys[COL_HODC] = row.hodc;
  r.keys[COL_VPM] = signed_key(row.vpm);
  r.keys[COL_DVOL] = float_key(row.dvol);
  return r;
}

}  // namespace scanner
