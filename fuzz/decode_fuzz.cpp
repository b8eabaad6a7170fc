// Feed texts of any shape: decoding and applying must never crash, leak or hang; what decodes
// must decode alike every time and land in the state exactly as the rules say; and the direct
// reader, wherever it answers, must answer exactly as the tree decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "../tests/support/same_message.hpp"
#include "state/app.hpp"
#include "state/decode.hpp"
#include "state/direct_rows.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A fresh state after the message: each symbol holds the last of its rows (snapshot and update
// alike, since the state was empty), the after-hours list is the message's, in order.
void check_applied(const scanner::WsMessage& m) {
  auto shared = scanner::make_shared_app(50);
  scanner::WsMessage copy = m;  // the message's own texts stay behind to compare with
  scanner::apply_message(shared, std::move(copy));
  const scanner::App& app = shared->app;
  const std::vector<scanner::SymbolRow>* rows = nullptr;
  if (auto* s = std::get_if<scanner::Snapshot>(&m)) rows = &s->symbols;
  if (auto* u = std::get_if<scanner::Update>(&m)) rows = &u->symbols;
  if (rows != nullptr) {
    std::unordered_map<std::string, const scanner::SymbolRow*> last;
    for (const auto& r : *rows) last[r.sym] = &r;
    check(app.rows.size() == last.size());
    for (const auto& [sym, r] : last) {
      auto it = app.rows.find(sym);
      check(it != app.rows.end() && it->second == *r && it->first == sym);
    }
    check(app.ah_rows.empty());
  } else if (auto* ah = std::get_if<scanner::AfterHoursGainers>(&m)) {
    check(app.ah_rows == ah->symbols && app.rows.empty());
  } else {
    check(app.rows.empty() && app.ah_rows.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static scanner::SharedApp shared = scanner::make_shared_app(50);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto m = scanner::decode_ws_message(text);
  const auto again = scanner::decode_ws_message(text);
  check(m.has_value() == again.has_value());
  if (m) {
    check(*m == *again);
    check_applied(*m);
  }
  const auto tree = scanner::decode_ws_message_via_tree(text);
  check(m.has_value() == tree.has_value());
  if (m) check(scanner::testing::same_message(*m, *tree));
  if (const auto direct = scanner::read_rows_directly(text)) {
    check(tree && scanner::testing::same_message(*direct, *tree));
  }
  scanner::apply_ws_message(shared, text);
  return 0;
}
