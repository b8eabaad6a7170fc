#pragma once
// The tab lists kept in display order as rows change, and the active search's list of
// one tab. Each tab counts the rows it admits (a price and the tab's filter) and holds the
// first of them in order of the tab's sort key, ties in id order, so that the same board
// always shows the same list.
//
// Only the list last shown is kept in order as rows change. Another list notes the rows that
// changed since it was shown, each with what the list holds for it (a member or not, and its
// key then), and is brought up to date from those when it is shown again; once it has noted
// more than it would cost to sort afresh (or after a snapshot), it is dropped and sorted afresh
// when shown. A frame then orders each changed row once, not once per tab.

#include <array>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "state/indexed_fields.hpp"
#include "state/ordered_ids.hpp"
#include "state/row_table.hpp"
#include "state/tabs.hpp"
#include "state/top_ids.hpp"

namespace scanner {

// Whether a row with these fields is in tab `tab`, before any search.
bool in_tab(std::size_t tab, const IndexedFields& f);

class TabOrders {
 public:
  // Drops every list: each is sorted afresh from `fields` (one entry per row of `rows`) when it
  // is next asked for.
  void rebuild();

  // A row's fields change from `old` (what `fields[id]` holds when take_out is called) to
  // `next` (what it holds when put_in is called). take_out leaves the lists whose place for the
  // row changes, put_in enters them; a list whose place stays is not touched.
  struct Move {
    std::array<bool, TAB_COUNT> out{};
    std::array<bool, TAB_COUNT> in{};
    bool view_out = false;
  };
  Move take_out(const RowTable& rows, const FieldsById& fields, RowId id, const IndexedRow& next);
  void put_in(const RowTable& rows, const FieldsById& fields, RowId id, const Move& move);

  // The list of `tab` restricted to rows matching the upper-cased query (the tab's whole list
  // when the query is empty), with at least its first `want` ids held. A new query or tab
  // builds the restricted list once; later changes keep it up to date. A tab other than the last one asked
  // for is first brought up to date (at a cost that grows with the rows changed since it was last asked for,
  // up to that of sorting it afresh). Valid until the next call of any other member.
  const TopIds& list(const RowTable& rows, const FieldsById& fields, std::size_t tab,
                     std::string_view upper_query, std::size_t want);

 private:
  bool view_on() const { return view_valid_ && !view_query_.empty(); }

  // What a list held for a row when the row first changed after the list was last shown.
  struct Held {
    std::uint64_t key = 0;  // the row's key in the list's order then (unused for a non-member)
    bool member = false;
  };
  struct TabList {
    TopIds ids;
    bool stale = true;  // to be sorted afresh when shown; `ids` and `changed` are empty
    boost::unordered_flat_map<RowId, Held> changed;
  };
  // Notes for list t, not shown, that row `id` changes; `fields` still holds the row as the
  // list knows it, and `was` tells whether the list holds it.
  void defer(std::size_t t, const FieldsById& fields, RowId id, bool was);
  // Brings list t up to date with the rows as `fields` holds them now; a list sorted afresh
  // holds its first `want` ids.
  void catch_up(std::size_t t, const RowTable& rows, const FieldsById& fields, std::size_t want);

  std::array<TabList, TAB_COUNT> tabs_;
  std::size_t shown_ = TAB_COUNT;  // the list kept in order as rows change; TAB_COUNT for none
  // The search's list: the rows of view_tab_ whose symbol or name matches view_query_.
  TopIds view_;
  std::vector<bool> matches_;  // by id, for view_query_
  std::string view_query_;
  std::size_t view_tab_ = 0;
  bool view_valid_ = false;
};

}  // namespace scanner
