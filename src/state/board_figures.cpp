/*
 * Keeps the summary's counts, sector totals and two leader orders in step with the rows. A changed
 * row is taken out with its old fields and put in with its new ones, and settle follows once the
 * whole batch is done. Both directions apply the same tests to the fields, so what leaves is
 * exactly what once entered. rebuild does without this pairing and fills everything from the
 * table.
 */
#include "state/board_figures.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace scanner {

namespace {

// Largest key of the column first, ties by id.
template <std::size_t C>
struct Descending {
  const FieldsById& fields;
  // Inverting the bits turns largest first into smallest first: ~5 is less than ~3. Equal keys
  // stay equal, and operator() settles those by id.
  std::uint64_t key(RowId id) const { return ~fields.key(C, id); }
  bool operator()(RowId a, RowId b) const {
    const std::uint64_t ka = fields.key(C, a);
    const std::uint64_t kb = fields.key(C, b);
    return ka != kb ? ka > kb : a < b;
  }
};
using MoreDollars = Descending<column_of(SortKey::Dvol)>;
using MoreHighs = Descending<column_of(SortKey::Hodc)>;

bool in_dollars(const IndexedFields& f) {
  return f.has(IndexedFields::HELD) && f.has(IndexedFields::PRICED);
}
bool in_hod(const IndexedFields& f) {
  return f.has(IndexedFields::HELD) && f.has(IndexedFields::AT_HIGH);
}

}  // namespace

void BoardFigures::count(const IndexedFields& f, int sign) {
  // A row no index holds yet was never counted, so taking it out must change nothing; otherwise
  // the unsigned counts would wrap below zero.
  if (!f.has(IndexedFields::HELD)) return;
  const auto step = [sign](std::size_t& n, bool in) {
    if (in) n = sign > 0 ? n + 1 : n - 1;
  };
  step(breadth_.active, f.has(IndexedFields::PRICED));
  // A change of exactly 0 counts as neither up nor down, so the two need not add up to active.
  step(breadth_.up, f.has(IndexedFields::HAS_CHG) && f.chg > 0);
  step(breadth_.down, f.has(IndexedFields::HAS_CHG) && f.chg < 0);
  step(breadth_.hod_count, f.has(IndexedFields::AT_HIGH));
}

void BoardFigures::rebuild(const RowTable& rows, FieldsById& fields) {
  breadth_ = {};
  sectors_.clear();
  for (RowId id = 0; id < fields.size(); ++id) {
    IndexedFields& f = fields.fields(id);
    // Comes before the add below, which files the change under the sector id resolved here.
    resolve_sector(rows.row(id), f);
    count(f, 1);
    if (f.has(IndexedFields::IN_SECTOR)) sectors_.add(f.sector, f.chg);
  }
  dollars_.refill(
      LEADERS_READY, fields.size(), [&](RowId id) { return in_dollars(fields[id]); }, MoreDollars{fields});
  hod_.refill(
      LEADERS_READY, fields.size(), [&](RowId id) { return in_hod(fields[id]); }, MoreHighs{fields});
}

void BoardFigures::settle(const FieldsById& fields) {
  // Removals can leave an order with too few ids ready. Only then are all ids tested again; an
  // order that is still ready is left alone.
  if (!dollars_.ready(LEADERS_READY))
    dollars_.refill(
        LEADERS_READY, fields.size(), [&](RowId id) { return in_dollars(fields[id]); }, MoreDollars{fields});
  if (!hod_.ready(LEADERS_READY))
    hod_.refill(
        LEADERS_READY, fields.size(), [&](RowId id) { return in_hod(fields[id]); }, MoreHighs{fields});
}

// Has to run while fields still holds the old values: the orders compare by them, and the sector
// gives back the old change. If chg goes from 2 to 5, 2 is removed here and put_in adds 5; with
// the new fields already stored, 5 would be removed.
void BoardFigures::take_out(const FieldsById& fields, RowId id) {
  const IndexedFields& f = fields[id];
  count(f, -1);
  if (f.has(IndexedFields::HELD) && f.has(IndexedFields::IN_SECTOR)) sectors_.remove(f.sector, f.chg);
  if (in_dollars(f)) dollars_.erase(id, MoreDollars{fields});
  if (in_hod(f)) hod_.erase(id, MoreHighs{fields});
}

void BoardFigures::resolve_sector(const SymbolRow& row, IndexedFields& next) {
  // IN_SECTOR must imply that the row has a sector, because it is dereferenced without another
  // test.
  if (next.has(IndexedFields::IN_SECTOR)) next.sector = sectors_.id_of(*row.sector);
}

// Mirrors take_out test for test; a condition changed in one must be changed in the other.
void BoardFigures::put_in(const FieldsById& fields, RowId id) {
  const IndexedFields& f = fields[id];
  count(f, 1);
  if (f.has(IndexedFields::HELD) && f.has(IndexedFields::IN_SECTOR)) sectors_.add(f.sector, f.chg);
  if (in_dollars(f)) dollars_.insert(id, MoreDollars{fields});
  if (in_hod(f)) hod_.insert(id, MoreHighs{fields});
}

// Read after settle, since in the middle of a batch fewer ids may be ready.
std::vector<RowId> BoardFigures::dollar_leaders(std::size_t n) const {
  std::vector<RowId> out;
  dollars_.held().for_each_in(0, n, [&](RowId id) { out.push_back(id); });
  return out;
}

std::vector<RowId> BoardFigures::hod_leaders(std::size_t n) const {
  std::vector<RowId> out;
  hod_.held().for_each_in(0, n, [&](RowId id) { out.push_back(id); });
  return out;
}

}  // namespace scanner
