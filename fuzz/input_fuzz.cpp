// Feeds arbitrary terminal input to the decoder, whole and one byte at a time. Both ways
// must give the same events, every event must be well formed, and every event must have
// used up at least one byte (so no input can make the decoder spin).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "term/decoder.hpp"

namespace {

void check(const term::Event& e) {
  if (const auto* k = std::get_if<term::KeyEvent>(&e)) {
    if (k->code == term::KeyCode::F && (k->f < 1 || k->f > 12)) __builtin_trap();
    if (k->code == term::KeyCode::Char && (k->ch > 0x10FFFF || (k->ch >= 0xD800 && k->ch <= 0xDFFF)))
      __builtin_trap();
    if (k->mods > 0x0F) __builtin_trap();
  } else if (const auto* p = std::get_if<term::PasteEvent>(&e)) {
    if (p->text.size() > term::InputDecoder::MAX_PASTE) __builtin_trap();
  }
}

void drain(term::InputDecoder& d, bool more_pending, std::vector<term::Event>& out) {
  while (auto e = d.next(more_pending)) {
    check(*e);
    out.push_back(std::move(*e));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  term::InputDecoder whole;
  std::vector<term::Event> a;
  whole.feed(bytes);
  drain(whole, false, a);

  term::InputDecoder split;
  std::vector<term::Event> b;
  for (char c : bytes) {
    split.feed(std::string_view(&c, 1));
    drain(split, true, b);
  }
  drain(split, false, b);

  if (a != b) __builtin_trap();
  if (a.size() > size) __builtin_trap();
  return 0;
}
