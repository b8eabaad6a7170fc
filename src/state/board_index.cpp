/*
 * Carries written rows from the table into the fields, tab orders and figures, one by one or,
 * after a clear, all afresh.
 */
#include "state/board_index.hpp"

namespace scanner {

void BoardIndex::rebuild(const RowTable& rows) {
  // The marks are dropped because the rebuild reads every row anyway.
  rows.take_touched();
  fields_.clear();
  fields_.resize(rows.size());
  for (RowId id = 0; id < rows.size(); ++id) fields_.set(id, indexed_row(rows.row(id)));
  figures_.rebuild(rows, fields_);
  tabs_.rebuild();
  built_for_ = rows.clears();
  rebuilt_rows_ += rows.size();
}

void BoardIndex::fold(const RowTable& rows) {
  // An unset built_for_ equals no count, so the first fold rebuilds too.
  if (built_for_ != rows.clears()) {
    rebuild(rows);
    return;
  }
  for (RowId id : rows.take_touched()) {
    if (id >= fields_.size()) fields_.resize(id + 1);  // a new row: held by no index yet
    const SymbolRow& row = rows.row(id);
    IndexedRow next = indexed_row(row);
    // Both take_outs need the old fields and both put_ins the new, so fields_.set stands between
    // them.
    figures_.take_out(fields_, id);
    const TabOrders::Move move = tabs_.take_out(rows, fields_, id, next);
    figures_.resolve_sector(row, next.fields);
    fields_.set(id, next);
    tabs_.put_in(rows, fields_, id, move);
    figures_.put_in(fields_, id);
  }
  figures_.settle(fields_);
}

}  // namespace scanner
