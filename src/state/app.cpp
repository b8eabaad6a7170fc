/*
 * Applies feed messages to the shared state and reads the visible part of it back. Writers take
 * the mutex themselves and step changes; the App's readers take no lock and expect the caller to
 * hold it. Reading a board tab first folds the newly written rows into the indexes, then returns
 * pointers into the table, so a write after the lock is released can leave them dangling.
 */
#include "state/app.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "state/decode.hpp"
#include "state/tabs.hpp"

namespace scanner {

// Changes the mutable index_ although it is const, so two readers may not run it at the same time
// either.
BoardIndex& App::fold_written_rows() const {
  index_.fold(rows);
  return index_;
}

std::vector<const SymbolRow*> App::get_rows() const {
  return rows_between(0, max_rows);
}

std::vector<const SymbolRow*> App::rows_between(std::size_t first, std::size_t last) const {
  std::vector<const SymbolRow*> result;
  if (active_tab >= TABS.size()) return result;
  // Cut twice: to max_rows before the list is asked to have that many ids ready, then to the
  // list's real length. With max_rows 100 and 95 matches, positions 90 to 120 become 90 to 100 and
  // then 90 to 95, which gives five rows.
  last = std::min(last, max_rows);
  const TopIds& list = fold_written_rows().list(rows, active_tab, to_upper(search_query), last);
  last = std::min(last, list.size());
  if (first >= last) return result;
  result.reserve(last - first);
  list.held().for_each_in(first, last, [&](RowId id) { result.push_back(&rows.row(id)); });
  return result;
}

std::size_t App::total_rows() const {
  // Unlike the board tabs, the after-hours list is not cut to max_rows.
  if (active_tab == AH_TAB) return get_ah_rows(*this).size();
  if (active_tab >= TABS.size()) return 0;
  // Only the length is read, so no ids are asked to be ready.
  return std::min(fold_written_rows().list(rows, active_tab, to_upper(search_query), 0).size(), max_rows);
}

std::vector<const AhRow*> get_ah_rows(const App& app) {
  const std::string query = to_upper(app.search_query);
  std::vector<const AhRow*> result;
  for (const AhRow& row : app.ah_rows) {
    if (matches_search(row, query)) result.push_back(&row);
  }
  return result;
}

SharedApp make_shared_app(std::size_t max_rows) {
  return std::make_shared<SharedState>(max_rows);
}

namespace {

// A later row with the same symbol replaces an earlier one whole (no merging of fields).
void store_rows(App& app, std::vector<SymbolRow>&& rows) {
  for (auto& row : rows) app.rows.insert_or_assign(std::move(row));
}

}  // namespace

void apply_ws_message(const SharedApp& shared, std::string_view text) {
  // Decoding runs before the lock so that a large snapshot holds up the screen only for
  // the clear and the insertions.
  if (auto message = decode_ws_message(text)) apply_message(shared, std::move(*message));
}

void apply_message(const SharedApp& shared, WsMessage&& message) {
  std::visit(
      [&shared](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Snapshot>) {
          // One holding covers the clear and the insertions, so a reader cannot see an empty or
          // half-filled board.
          std::lock_guard lock(shared->mutex);
          ++shared->app.changes;
          shared->app.rows.clear();                    // keeps the table's storage for the insertions
          shared->app.rows.reserve(m.symbols.size());  // and grows it at most once
          store_rows(shared->app, std::move(m.symbols));
        } else if constexpr (std::is_same_v<M, Update>) {
          std::lock_guard lock(shared->mutex);
          ++shared->app.changes;
          store_rows(shared->app, std::move(m.symbols));
        } else if constexpr (std::is_same_v<M, AfterHoursGainers>) {
          std::lock_guard lock(shared->mutex);
          ++shared->app.changes;
          shared->app.ah_rows = std::move(m.symbols);
        } else {
          // A new message type without a branch of its own stops the build here instead of being
          // ignored.
          static_assert(std::is_same_v<M, Ping>);
        }
      },
      message);
}

void set_connected(const SharedApp& shared, bool connected) {
  std::lock_guard lock(shared->mutex);
  // A repeated value leaves changes as it is, since the screen would be the same.
  if (shared->app.connected == connected) return;
  shared->app.connected = connected;
  ++shared->app.changes;
}

}  // namespace scanner
