#pragma once
// What the indexes of the board know of one row, as it was when the row was last folded in: a
// few flags, the tabs that admit it, its change and sector for the sector sums, and its sort
// keys. The indexes compare rows by these, never by the rows themselves, so that a row can be
// found by its old place after the feed has overwritten it.

#include <array>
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
    AT_HIGH = 16,   // hodc != 0
  };

  double chg = 0;            // 0 when absent
  std::uint32_t sector = 0;  // the sector's id in SectorTotals, with IN_SECTOR
  std::uint8_t flags = 0;
  std::uint8_t tabs = 0;  // bit t: admitted by TABS[t] (a price and the tab's filter)

  bool has(Flag f) const { return (flags & f) != 0; }
};

// The sort fields that have a column, each as a key in ascending order (sort_keys.hpp); a
// field the feed leaves out counts as 0, as the tabs order it.
enum SortColumn : std::size_t {
  COL_VOL,
  COL_CHG,
  COL_GAP_MAGNITUDE,
  COL_TC,
  COL_HODC,
  COL_VPM,
  COL_DVOL,
  COLUMNS
};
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
  std::uint64_t key(SortColumn c, RowId id) const { return rows_[id].keys[c]; }

  void clear() { rows_.clear(); }
  void reserve(std::size_t n) { rows_.reserve(n); }
  // New ids hold nothing: no flag set, no index holds them.
  void resize(std::size_t n) { rows_.resize(n); }
  void set(RowId id, const IndexedRow& row) { rows_[id] = row; }

 private:
  std::vector<IndexedRow> rows_;
};

}  // namespace scanner
