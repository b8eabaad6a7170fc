#include "state/tab_orders.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "state/sort_keys.hpp"
#include "state/tabs.hpp"

namespace scanner {

namespace {

// The key of the tab's sort field, in display order (descending tabs inverted); the symbol
// tab orders by the symbols themselves.
std::uint64_t tab_key(const Tab& tab, const IndexedFields& f) {
  using namespace sort_keys;
  std::uint64_t key = 0;
  switch (tab.sort_field) {
    case SortField::Vol:
      key = signed_key(f.vol);
      break;
    case SortField::Tc:
      key = signed_key(f.tc);
      break;
    case SortField::Vpm:
      key = signed_key(f.vpm);
      break;
    case SortField::Hodc:
      key = f.hodc;
      break;
    case SortField::Chg:
      key = float_key(tab.by_magnitude ? std::fabs(f.chg) : f.chg);
      break;
    case SortField::Gap:
      key = float_key(tab.by_magnitude ? std::fabs(f.gap) : f.gap);
      break;
    case SortField::Sym:
      return 0;
  }
  return tab.ascending ? key : ~key;
}

struct TabBefore {
  const RowTable& rows;
  const FieldsById& fields;
  const Tab& tab;
  bool operator()(RowId a, RowId b) const {
    if (tab.sort_field == SortField::Sym) {
      const std::string& sa = rows.row(a).sym;
      const std::string& sb = rows.row(b).sym;
      return tab.ascending ? sa < sb : sb < sa;
    }
    const std::uint64_t ka = tab_key(tab, fields[a]);
    const std::uint64_t kb = tab_key(tab, fields[b]);
    return ka != kb ? ka < kb : a < b;
  }
};

std::vector<RowId> sorted_members(const RowTable& rows, const FieldsById& fields, std::size_t t) {
  const Tab& tab = TABS[t];
  std::vector<RowId> ids;
  if (tab.sort_field == SortField::Sym) {
    for (RowId id = 0; id < fields.size(); ++id)
      if (in_tab(t, fields[id])) ids.push_back(id);
    std::sort(ids.begin(), ids.end(), TabBefore{rows, fields, tab});
    return ids;
  }
  // Sorting (key, id) pairs reads each row's fields once instead of at every comparison.
  std::vector<std::pair<std::uint64_t, RowId>> keyed;
  for (RowId id = 0; id < fields.size(); ++id)
    if (in_tab(t, fields[id])) keyed.emplace_back(tab_key(tab, fields[id]), id);
  std::sort(keyed.begin(), keyed.end());
  ids.reserve(keyed.size());
  for (const auto& [key, id] : keyed) ids.push_back(id);
  return ids;
}

}  // namespace

bool in_tab(std::size_t tab, const IndexedFields& f) {
  return f.has(IndexedFields::HELD) && tab < TAB_COUNT && ((f.tabs >> tab) & 1u) != 0;
}

void TabOrders::rebuild(const RowTable& rows, const FieldsById& fields) {
  for (std::size_t t = 0; t < TAB_COUNT; ++t) tabs_[t].assign_sorted(sorted_members(rows, fields, t));
  view_valid_ = false;
  view_.clear();
}

TabOrders::Move TabOrders::take_out(const RowTable& rows, const FieldsById& fields, RowId id,
                                    const IndexedFields& next) {
  Move move;
  const IndexedFields& old = fields[id];
  for (std::size_t t = 0; t < TAB_COUNT; ++t) {
    const bool was = in_tab(t, old);
    const bool is = in_tab(t, next);
    // The symbol never changes for an id, so its place in the symbol tab stays with membership.
    const bool same_place =
        was && is &&
        (TABS[t].sort_field == SortField::Sym || tab_key(TABS[t], old) == tab_key(TABS[t], next));
    if (same_place) continue;
    move.out[t] = was;
    move.in[t] = is;
    if (was) tabs_[t].erase(id, TabBefore{rows, fields, TABS[t]});
  }
  if (view_on() && id < matches_.size() && matches_[id] && in_tab(view_tab_, old)) {
    move.view_out = true;
    view_.erase(id, TabBefore{rows, fields, TABS[view_tab_]});
  }
  return move;
}

void TabOrders::put_in(const RowTable& rows, const FieldsById& fields, RowId id, const Move& move) {
  for (std::size_t t = 0; t < TAB_COUNT; ++t)
    if (move.in[t]) tabs_[t].insert(id, TabBefore{rows, fields, TABS[t]});
  if (!view_on()) return;
  // The name may have changed with the row, so the row is searched again.
  if (matches_.size() <= id) matches_.resize(id + 1, false);
  matches_[id] = matches_search(rows.row(id), view_query_);
  if (matches_[id] && in_tab(view_tab_, fields[id]))
    view_.insert(id, TabBefore{rows, fields, TABS[view_tab_]});
}

const OrderedIds& TabOrders::list(const RowTable& rows, const FieldsById& fields, std::size_t tab,
                                  std::string_view upper_query) {
  if (upper_query.empty()) return tabs_[tab];
  if (view_valid_ && view_tab_ == tab && view_query_ == upper_query) return view_;
  if (!view_valid_ || view_query_ != upper_query) {
    // Searching every row's texts happens once per query, not once per frame.
    view_query_ = std::string(upper_query);
    matches_.assign(fields.size(), false);
    for (RowId id = 0; id < fields.size(); ++id)
      matches_[id] = fields[id].has(IndexedFields::HELD) && matches_search(rows.row(id), view_query_);
  }
  view_tab_ = tab;
  std::vector<RowId> ids;
  tabs_[tab].for_each([&](RowId id) {
    if (matches_[id]) ids.push_back(id);
  });
  view_.assign_sorted(ids);
  view_valid_ = true;
  return view_;
}

}  // namespace scanner
