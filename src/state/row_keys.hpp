#pragma once
// Each field a list can be ordered by, as an unsigned 64-bit key whose natural order is the
// field's ascending order (sort_keys.hpp): the one place that says how a row's field becomes a
// key. A field the feed leaves out counts as 0.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "state/records.hpp"
#include "state/sort_keys.hpp"

namespace scanner {

enum class SortKey : std::uint8_t { Vol, Chg, Gap, GapMagnitude, Tc, Hodc, Vpm, Dvol, Symbol };
inline constexpr std::size_t SORT_KEYS = static_cast<std::size_t>(SortKey::Symbol) + 1;

// Symbol: the first eight bytes of the symbol; rows with equal keys are ordered by the whole
// symbols.
template <SortKey K>
std::uint64_t row_key(const SymbolRow& row) {
  using namespace sort_keys;
  if constexpr (K == SortKey::Vol) return signed_key(row.vol);
  if constexpr (K == SortKey::Chg) return float_key(row.chg.value_or(0.0));
  if constexpr (K == SortKey::Gap) return float_key(row.gap.value_or(0.0));
  if constexpr (K == SortKey::GapMagnitude) return float_key(std::fabs(row.gap.value_or(0.0)));
  if constexpr (K == SortKey::Tc) return signed_key(row.tc);
  if constexpr (K == SortKey::Hodc) return row.hodc;
  if constexpr (K == SortKey::Vpm) return signed_key(row.vpm);
  if constexpr (K == SortKey::Dvol) return float_key(row.dvol);
  if constexpr (K == SortKey::Symbol) return prefix_key(row.sym);
}

inline std::uint64_t row_key(SortKey key, const SymbolRow& row) {
  switch (key) {
    case SortKey::Vol:
      return row_key<SortKey::Vol>(row);
    case SortKey::Chg:
      return row_key<SortKey::Chg>(row);
    case SortKey::Gap:
      return row_key<SortKey::Gap>(row);
    case SortKey::GapMagnitude:
      return row_key<SortKey::GapMagnitude>(row);
    case SortKey::Tc:
      return row_key<SortKey::Tc>(row);
    case SortKey::Hodc:
      return row_key<SortKey::Hodc>(row);
    case SortKey::Vpm:
      return row_key<SortKey::Vpm>(row);
    case SortKey::Dvol:
      return row_key<SortKey::Dvol>(row);
    case SortKey::Symbol:
      break;
  }
  return row_key<SortKey::Symbol>(row);
}

}  // namespace scanner
