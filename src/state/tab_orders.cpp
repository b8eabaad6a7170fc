#include "state/tab_orders.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "state/tabs.hpp"

namespace scanner {

namespace {

// A column's key in the tab's display order.
std::uint64_t display_key(const Tab& tab, std::uint64_t ascending_key) {
  return tab.ascending ? ascending_key : ~ascending_key;
}

// The tab's display order, ties by id; its key is the display key of the sort field, or for the
// symbol tab the first bytes of the symbol (std::string compares unsigned bytes, as the key does).
struct TabBefore {
  TabBefore(const RowTable& rows, const FieldsById& fields, const Tab& tab)
      : rows(rows), fields(fields), tab(tab), column(column_of(tab.key)) {}

  const RowTable& rows;
  const FieldsById& fields;
  const Tab& tab;
  std::size_t column;  // COLUMNS for the symbol tab

  std::uint64_t key(RowId id) const {
    if (tab.key == SortKey::Symbol) return display_key(tab, row_key<SortKey::Symbol>(rows.row(id)));
    return display_key(tab, fields.key(column, id));
  }
  bool operator()(RowId a, RowId b) const {
    if (tab.key == SortKey::Symbol) {
      const std::string& sa = rows.row(a).sym;
      const std::string& sb = rows.row(b).sym;
      return tab.ascending ? sa < sb : sb < sa;
    }
    const std::uint64_t ka = display_key(tab, fields.key(column, a));
    const std::uint64_t kb = display_key(tab, fields.key(column, b));
    return ka != kb ? ka < kb : a < b;
  }
};

// The order a list was built under, while some rows it holds have changed since: a changed
// row's key is the one the list holds it by. Only for finding those rows to take them out.
template <class Changed>
struct HeldBefore {
  const TabBefore& now;
  const Changed& changed;
  std::uint64_t key(RowId id) const {
    if (now.tab.key == SortKey::Symbol) return now.key(id);  // a row's symbol never changes
    const auto it = changed.find(id);
    return it == changed.end() ? now.key(id) : it->second.key;
  }
  bool operator()(RowId a, RowId b) const {
    if (now.tab.key == SortKey::Symbol) return now(a, b);
    const std::uint64_t ka = key(a);
    const std::uint64_t kb = key(b);
    return ka != kb ? ka < kb : a < b;
  }
};

// Above this many changed rows, sorting a list afresh costs less than moving each of them
// (two searches that miss the cache, against a sort that reads memory in sequence).
std::size_t catch_up_limit(std::size_t ids) {
  return 64 + ids / 32;
}

}  // namespace

bool in_tab(std::size_t tab, const IndexedFields& f) {
  return f.has(IndexedFields::HELD) && tab < TAB_COUNT && ((f.tabs >> tab) & 1u) != 0;
}

void TabOrders::rebuild() {
  for (TabList& list : tabs_) {
    list.ids.clear();
    list.changed = {};
    list.stale = true;
  }
  view_valid_ = false;
  view_.clear();
}

void TabOrders::defer(std::size_t t, const FieldsById& fields, RowId id, bool was) {
  TabList& list = tabs_[t];
  if (list.changed.size() >= catch_up_limit(list.ids.size())) {
    list.ids.clear();
    list.changed = {};
    list.stale = true;
    return;
  }
  const Tab& tab = TABS[t];
  const std::uint64_t key =
      was && tab.key != SortKey::Symbol ? display_key(tab, fields.key(column_of(tab.key), id)) : 0;
  list.changed.try_emplace(id, Held{key, was});  // a row changed before keeps what the list holds
}

void TabOrders::catch_up(std::size_t t, const RowTable& rows, const FieldsById& fields, std::size_t want) {
  TabList& list = tabs_[t];
  const TabBefore now{rows, fields, TABS[t]};
  if (list.stale) {
    list.ids.refill(
        want, fields.size(), [&](RowId id) { return in_tab(t, fields[id]); }, now);
    list.stale = false;
    return;
  }
  if (list.changed.empty()) return;
  // Every changed row leaves first, found by its old key among rows that still have theirs;
  // then the list holds only rows whose keys are current, and the members enter by theirs.
  const HeldBefore<decltype(list.changed)> held{now, list.changed};
  for (const auto& [id, was] : list.changed)
    if (was.member) list.ids.erase(id, held);
  for (const auto& [id, was] : list.changed)
    if (in_tab(t, fields[id])) list.ids.insert(id, now);
  list.changed = {};
}

TabOrders::Move TabOrders::take_out(const RowTable& rows, const FieldsById& fields, RowId id,
                                    const IndexedRow& next) {
  Move move;
  const IndexedFields& old = fields[id];
  for (std::size_t t = 0; t < TAB_COUNT; ++t) {
    if (tabs_[t].stale) continue;  // nothing to move: the list is sorted afresh when shown
    const bool was = in_tab(t, old);
    const bool is = in_tab(t, next.fields);
    // The symbol never changes for an id, so its place in the symbol tab stays with membership.
    const std::size_t column = column_of(TABS[t].key);
    const bool same_place =
        was && is && (TABS[t].key == SortKey::Symbol || fields.key(column, id) == next.keys[column]);
    if (same_place) continue;
    if (t != shown_) {
      defer(t, fields, id, was);
      continue;
    }
    move.out[t] = was;
    move.in[t] = is;
    if (was) tabs_[t].ids.erase(id, TabBefore{rows, fields, TABS[t]});
  }
  if (view_on() && id < matches_.size() && matches_[id] && in_tab(view_tab_, old)) {
    move.view_out = true;
    view_.erase(id, TabBefore{rows, fields, TABS[view_tab_]});
  }
  return move;
}

void TabOrders::put_in(const RowTable& rows, const FieldsById& fields, RowId id, const Move& move) {
  for (std::size_t t = 0; t < TAB_COUNT; ++t)
    if (move.in[t]) tabs_[t].ids.insert(id, TabBefore{rows, fields, TABS[t]});
  if (!view_on()) return;
  // The name may have changed with the row, so the row is searched again.
  if (matches_.size() <= id) matches_.resize(id + 1, false);
  matches_[id] = matches_search(rows.row(id), view_query_);
  if (matches_[id] && in_tab(view_tab_, fields[id]))
    view_.insert(id, TabBefore{rows, fields, TABS[view_tab_]});
}

const TopIds& TabOrders::list(const RowTable& rows, const FieldsById& fields, std::size_t tab,
                              std::string_view upper_query, std::size_t want) {
  if (tab != shown_ || tabs_[tab].stale) {
    catch_up(tab, rows, fields, want);
    shown_ = tab;
  }
  const TabBefore now{rows, fields, TABS[tab]};
  if (upper_query.empty()) {
    TopIds& ids = tabs_[tab].ids;
    if (!ids.ready(want))
      ids.refill(
          want, fields.size(), [&](RowId id) { return in_tab(tab, fields[id]); }, now);
    return ids;
  }
  if (!view_valid_ || view_query_ != upper_query) {
    // Searching every row's texts happens once per query, not once per frame.
    view_valid_ = false;
    view_query_ = std::string(upper_query);
    matches_.assign(fields.size(), false);
    for (RowId id = 0; id < fields.size(); ++id)
      matches_[id] = fields[id].has(IndexedFields::HELD) && matches_search(rows.row(id), view_query_);
  }
  if (!view_valid_ || view_tab_ != tab || !view_.ready(want)) {
    view_tab_ = tab;
    view_.refill(
        want, fields.size(),
        [&](RowId id) { return id < matches_.size() && matches_[id] && in_tab(tab, fields[id]); }, now);
    view_valid_ = true;
  }
  return view_;
}

}  // namespace scanner
