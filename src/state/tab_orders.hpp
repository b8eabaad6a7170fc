#pragma once
// The eight tab lists kept in display order as rows change, and the active search's list of
// one tab. Each tab holds the ids of the rows it admits (a price and the tab's filter), ordered
// by the tab's sort key with ties in id order, so the same board always shows the same list.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "state/indexed_fields.hpp"
#include "state/ordered_ids.hpp"
#include "state/row_table.hpp"
#include "state/tabs.hpp"

namespace scanner {

inline constexpr std::size_t TAB_COUNT = 8;
static_assert(TAB_COUNT == TABS.size() && TAB_COUNT <= 8, "one bit of IndexedFields::tabs per tab");

// Whether a row with these fields is in tab `tab`, before any search.
bool in_tab(std::size_t tab, const IndexedFields& f);

class TabOrders {
 public:
  // Fills every list afresh from `fields` (one entry per row of `rows`).
  void rebuild(const RowTable& rows, const FieldsById& fields);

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
  // when the query is empty). A new query or tab builds the restricted list once; later changes
  // keep it up to date. Valid until the next call of any other member.
  const OrderedIds& list(const RowTable& rows, const FieldsById& fields, std::size_t tab,
                         std::string_view upper_query);

 private:
  bool view_on() const { return view_valid_ && !view_query_.empty(); }

  std::array<OrderedIds, TAB_COUNT> tabs_;
  // The search's list: the rows of view_tab_ whose symbol or name matches view_query_.
  OrderedIds view_;
  std::vector<bool> matches_;  // by id, for view_query_
  std::string view_query_;
  std::size_t view_tab_ = 0;
  bool view_valid_ = false;
};

}  // namespace scanner
