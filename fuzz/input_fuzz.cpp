// Feeds arbitrary terminal input to the decoder, whole and one byte at a time. Both ways
// must give the same events, every event must be well formed, and every event must have
// used up at least one byte (so no input can make the decoder spin).

#include <cstddef>
#include <cstdint>
#include <optional>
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

// `now`: nothing when more input is on its way, else a time after the wait for the rest of
// a sequence has passed.
void drain(term::InputDecoder& d, std::optional<term::InputDecoder::Clock::time_point> now,
           std::vector<term::Event>& out) {
  while (auto e = now ? d.next(*now) : d.next()) {
    check(*e);
    out.push_back(std::move(*e));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const term::InputDecoder::Clock::time_point fed{};
  const auto waited = fed + term::InputDecoder::SEQUENCE_WAIT;

  term::InputDecoder whole;
  std::vector<term::Event> a;
  whole.feed(bytes, fed);
  drain(whole, waited, a);

  // One byte at a time, each within the wait of the one before.
  term::InputDecoder split;
  std::vector<term::Event> b;
  for (char c : bytes) {
    split.feed(std::string_view(&c, 1), fed);
    drain(split, std::nullopt, b);
  }
  drain(split, waited, b);

  if (a != b) __builtin_trap();
  if (a.size() > size) __builtin_trap();
  return 0;
}
