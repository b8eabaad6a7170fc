#pragma once
// The one scanner state, its shared handle, and the one way feed data gets in.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/board_index.hpp"
#include "state/records.hpp"
#include "state/row_table.hpp"
#include "state/tabs.hpp"

namespace scanner {

struct App {
  // A fresh, empty state with the row limit stored unchanged.
  explicit App(std::size_t max_rows) : max_rows(max_rows) {}

  // Data, written only by apply_ws_message and the feed task.
  RowTable rows;
  std::vector<AhRow> ah_rows;
  bool connected = false;

  // View, written only by handle_key.
  std::size_t active_tab = 0;
  std::size_t scroll = 0;
  std::string search_query;
  bool search_active = false;

  // Fixed at construction.
  std::size_t max_rows;

  // Counts the writes above: apply_message, set_connected and handle_key step it (a screen
  // drawn at one count is the screen of every state with that count).
  std::uint64_t changes = 0;

  // The rows the active tab (one of TABS) shows, in display order, at most max_rows of them.
  // The pointers are valid while the caller holds the lock and nothing changes rows.
  std::vector<const SymbolRow*> get_rows() const;
  // Length of the active tab's list: get_ah_rows when active_tab is AH_TAB, else get_rows.
  std::size_t total_rows() const;
  // The rows at positions [first, last) of get_rows (cut to its length), read without
  // building the rest of the list.
  std::vector<const SymbolRow*> rows_between(std::size_t first, std::size_t last) const;

  // Folds the rows written since the last call into the indexes over `rows` (building them
  // afresh after a snapshot), and gives the indexes. Valid like get_rows.
  BoardIndex& fold_written_rows() const;
  // The rows of the boards the indexes were built afresh for since the last call.
  std::size_t take_rebuilt_rows() { return index_.take_rebuilt_rows(); }

 private:
  // Derived from `rows` alone: kept up to date by readers that hold the lock.
  mutable BoardIndex index_;
};

// The after-hours rows that match the search, in received order; valid like get_rows.
std::vector<const AhRow*> get_ah_rows(const App& app);

// One App behind one mutex, shared by the main loop and the feed task.
struct SharedState {
  using Clock = std::chrono::steady_clock;

  explicit SharedState(std::size_t max_rows) : app(max_rows) {}
  std::mutex mutex;
  App app;

  // When the main loop next reads the App (the end of the event wait it is about to begin) and
  // how often it reads after that at the least, told before each wait. The feed lets a steady
  // stream gather until just before the next read. Not under the mutex: a value a moment old
  // only makes one gather end sooner or later.
  struct Reads {
    Clock::time_point next;
    Clock::duration every;
  };
  void will_read(Reads r) noexcept {
    read_every_.store(r.every.count());
    next_read_.store(r.next.time_since_epoch().count());
  }
  // Nothing until the loop has told.
  std::optional<Reads> reads() const noexcept {
    const Clock::rep next = next_read_.load();
    if (next == 0) return std::nullopt;
    return Reads{Clock::time_point(Clock::duration(next)), Clock::duration(read_every_.load())};
  }

 private:
  std::atomic<Clock::rep> next_read_{0};
  std::atomic<Clock::rep> read_every_{0};
};
using SharedApp = std::shared_ptr<SharedState>;

SharedApp make_shared_app(std::size_t max_rows);

// Decodes text (without the lock) and applies it in one holding of the lock; a text
// that does not decode, and a ping, change nothing and take no lock.
void apply_ws_message(const SharedApp& shared, std::string_view text);

// The second half of apply_ws_message: applies a decoded message in one holding of the lock,
// moving its rows into the state; a ping takes no lock.
void apply_message(const SharedApp& shared, WsMessage&& message);

// The feed task's only other write.
void set_connected(const SharedApp& shared, bool connected);

}  // namespace scanner
