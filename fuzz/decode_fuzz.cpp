// Feed texts of any shape: decoding and applying must never crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/app.hpp"
#include "state/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static scanner::SharedApp shared = scanner::make_shared_app(50);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto m = scanner::decode_ws_message(text)) {
    // Whatever decodes must hold complete rows.
    if (auto* s = std::get_if<scanner::Snapshot>(&*m))
      for (const auto& r : s->symbols) (void)r.sym.size();
  }
  scanner::apply_ws_message(shared, text);
  return 0;
}
