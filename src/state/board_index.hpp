#pragma once
// Everything a frame reads from the board that depends on many rows (the tab lists, the
// search's list, breadth, sectors, leaders), kept in step with a RowTable: writing a row only
// marks it, and fold() brings the indexes up to date from the rows marked since the last fold,
// at a cost that grows with those rows (times log n), not with the rows held. A cleared table
// (a snapshot) is folded by building every index afresh.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "state/board_figures.hpp"
#include "state/indexed_fields.hpp"
#include "state/ordered_ids.hpp"
#include "state/row_table.hpp"
#include "state/tab_orders.hpp"
#include "state/top_ids.hpp"

namespace scanner {

class BoardIndex {
 public:
  BoardIndex() = default;
  // A copy starts empty and builds itself from its own table at the first fold.
  BoardIndex(const BoardIndex&) {}
  BoardIndex& operator=(const BoardIndex&) {
    built_for_.reset();
    return *this;
  }

  void fold(const RowTable& rows);

  // The rows of the boards built afresh (for a cleared table) since the last call. Building a
  // large board sorts it in temporaries of a few megabytes each, which the heap may keep; the
  // program decides what to give back, once it no longer holds the lock.
  std::size_t take_rebuilt_rows() { return std::exchange(rebuilt_rows_, 0); }

  // Read after fold, with the same table. The list holds at least its first `want` ids.
  const TopIds& list(const RowTable& rows, std::size_t tab, std::string_view upper_query, std::size_t want) {
    return tabs_.list(rows, fields_, tab, upper_query, want);
  }
  const BoardFigures& figures() const { return figures_; }

 private:
  void rebuild(const RowTable& rows);

  std::optional<std::uint64_t> built_for_;  // the table's clears() at the last rebuild
  FieldsById fields_;
  TabOrders tabs_;
  BoardFigures figures_;
  std::size_t rebuilt_rows_ = 0;
};

}  // namespace scanner
