#pragma once
// The figures of the summary kept up to date as rows change: market breadth (rows with a
// price, up, down, at a new high), the sector averages, and the orders from which the
// dollar-volume leaders and the rows with the most new highs are read. Ties in the two orders
// go by id, so the same board always shows the same leaders.

#include <cstddef>
#include <vector>

#include "state/indexed_fields.hpp"
#include "state/ordered_ids.hpp"
#include "state/row_table.hpp"
#include "state/sector_totals.hpp"
#include "state/top_ids.hpp"

namespace scanner {

struct Breadth {
  std::size_t active = 0;  // rows with a price
  std::size_t up = 0;
  std::size_t down = 0;
  std::size_t hod_count = 0;  // rows with at least one new high
};

class BoardFigures {
 public:
  // Fills every figure afresh: `fields` holds one entry per row of `rows`, with no sector
  // resolved yet; resolves them.
  void rebuild(const RowTable& rows, FieldsById& fields);

  // A row leaves the figures with the fields `fields[id]` holds, and enters them with those it
  // holds later (its sector resolved by resolve_sector in between).
  void take_out(const FieldsById& fields, RowId id);
  void resolve_sector(const SymbolRow& row, IndexedFields& next);
  void put_in(const FieldsById& fields, RowId id);

  // After the rows changed: holds the first LEADERS_READY ids of each order again.
  void settle(const FieldsById& fields);

  const Breadth& breadth() const { return breadth_; }
  // How many leaders of each order can be read.
  static constexpr std::size_t LEADERS_READY = 16;
  // The first `n` ids of each order, n at most LEADERS_READY.
  std::vector<RowId> dollar_leaders(std::size_t n) const;
  std::vector<RowId> hod_leaders(std::size_t n) const;
  std::vector<SectorAverage> sectors(std::size_t n) const { return sectors_.leading(n); }

 private:
  void count(const IndexedFields& f, int sign);

  Breadth breadth_;
  TopIds dollars_;  // rows with a price, largest dvol first
  TopIds hod_;      // rows with a new high, most first
  SectorTotals sectors_;
};

}  // namespace scanner
