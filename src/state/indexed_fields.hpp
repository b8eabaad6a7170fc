#pragma once
// What the indexes of the board know of one row, as it was when the row was last folded in: a
// few flags, the tabs that admit it, its change and sector for the sector sums, and its sort
// keys. The indexes compare rows by these, never by the rows themselves, so that a row can be
// found by its old place after the feed has overwritten it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "state/records.hpp"
#include "state/row_table.hpp"
#include "state/tabs.hpp"

namespace scanner {

// One bit per tab.
using TabBits = std::conditional_t<(TAB_COUNT <= 8), std::uint8_t,
                                   std::conditional_t<(TAB_COUNT <= 16), std::uint16_t, std::uint32_t>>;
static_assert(TAB_COUNT <= 32);

struct IndexedFields {
  enum Flag : std::uint8_t {
    HELD = 1,       // the id is a row that the indexes hold
    PRICED = 2,     // last > 0
    HAS_CHG = 4,    // chg present
    IN_SECTOR = 8,  // chg and sector present: counted in its sector's average
    AT_HIGH = 16,   // hodc != 0
  };

  double chg = 0;            // 0 when absent
  std::uint32_t sector = 0;  // the sector's id in SectorTotals, with IN_SECTOR
  std::uint8_t flags = 0;
  TabBits tabs = 0;  // bit t: admitted by TABS[t] (a price and the tab's filter)

  bool has(Flag f) const { return (flags & f) != 0; }
};

// The keys held for each row, one column each: those of the tabs (but the symbol, which the
// lists read from the row itself) and those of the summary's leaders. A key no tab orders by
// takes no room.
inline constexpr std::array<bool, SORT_KEYS> KEYS_HELD = [] {
  std::array<bool, SORT_KEYS> held{};
  for (const Tab& tab : TABS) held[static_cast<std::size_t>(tab.key)] = true;
  held[static_cast<std::size_t>(SortKey::Dvol)] = true;
  held[static_cast<std::size_t>(SortKey::Hodc)] = true;
  held[static_cast<std::size_t>(SortKey::Symbol)] = false;
  return held;
}();
inline constexpr std::size_t COLUMNS = [] {
  std::size_t n = 0;
  for (bool held : KEYS_HELD) n += held;
  return n;
}();
// The key of each column, and the column of each key held (COLUMNS for one not held).
inline constexpr std::array<SortKey, COLUMNS> COLUMN_KEYS = [] {
  std::array<SortKey, COLUMNS> keys{};
  std::size_t c = 0;
  for (std::size_t k = 0; k < SORT_KEYS; ++k)
    if (KEYS_HELD[k]) keys[c++] = static_cast<SortKey>(k);
  return keys;
}();
inline constexpr std::array<std::size_t, SORT_KEYS> COLUMN_OF = [] {
  std::array<std::size_t, SORT_KEYS> of{};
  of.fill(COLUMNS);
  for (std::size_t c = 0; c < COLUMNS; ++c) of[static_cast<std::size_t>(COLUMN_KEYS[c])] = c;
  return of;
}();
constexpr std::size_t column_of(SortKey key) {
  return COLUMN_OF[static_cast<std::size_t>(key)];
}
using SortKeysOfRow = std::array<std::uint64_t, COLUMNS>;

struct IndexedRow {
  IndexedFields fields;
  SortKeysOfRow keys{};
};

// The fields and keys of a row as it stands; `sector` is left for the caller to resolve.
IndexedRow indexed_row(const SymbolRow& row);

// One IndexedFields and one key per column for each row id, side by side: folding a changed
// row reads and writes what the indexes know of it in one or two cache lines.
class FieldsById {
 public:
  std::size_t size() const { return rows_.size(); }
  const IndexedFields& operator[](RowId id) const { return rows_[id].fields; }
  IndexedFields& fields(RowId id) { return rows_[id].fields; }
  std::uint64_t key(std::size_t column, RowId id) const { return rows_[id].keys[column]; }

  void clear() { rows_.clear(); }
  void reserve(std::size_t n) { rows_.reserve(n); }
  // New ids hold nothing: no flag set, no index holds them.
  void resize(std::size_t n) { rows_.resize(n); }
  void set(RowId id, const IndexedRow& row) { rows_[id] = row; }

 private:
  std::vector<IndexedRow> rows_;
};

}  // namespace scanner
