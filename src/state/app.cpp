#include "state/app.hpp"

#include <type_traits>
#include <utility>

#include "state/decode.hpp"

namespace scanner {

SharedApp make_shared_app(std::size_t max_rows) {
  return std::make_shared<SharedState>(max_rows);
}

namespace {

// Stores each row under a copy of its symbol; a later row with the same symbol replaces an
// earlier one whole (no merging of fields).
void store_rows(App& app, std::vector<SymbolRow>&& rows) {
  for (auto& row : rows) {
    auto it = app.rows.find(row.sym);
    if (it != app.rows.end()) {
      it->second = std::move(row);
    } else {
      std::string key = row.sym;
      app.rows.emplace(std::move(key), std::move(row));
    }
  }
}

}  // namespace

void apply_ws_message(const SharedApp& shared, std::string_view text) {
  // Decoding runs before the lock so that a large snapshot holds up the screen only for
  // the clear and the insertions.
  auto message = decode_ws_message(text);
  if (!message) return;

  std::visit(
      [&shared](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Snapshot>) {
          std::lock_guard lock(shared->mutex);
          shared->app.rows.clear();  // keeps the table's storage for the insertions
          store_rows(shared->app, std::move(m.symbols));
        } else if constexpr (std::is_same_v<M, Update>) {
          std::lock_guard lock(shared->mutex);
          store_rows(shared->app, std::move(m.symbols));
        } else if constexpr (std::is_same_v<M, AfterHoursGainers>) {
          std::lock_guard lock(shared->mutex);
          shared->app.ah_rows = std::move(m.symbols);
        } else {
          static_assert(std::is_same_v<M, Ping>);
        }
      },
      *message);
}

void set_connected(const SharedApp& shared, bool connected) {
  std::lock_guard lock(shared->mutex);
  shared->app.connected = connected;
}

}  // namespace scanner
