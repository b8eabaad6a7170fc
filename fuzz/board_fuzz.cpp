// Any sequence of snapshots, updates, after-hours lists and keys: after every step the screen
// the program draws from its indexes must be, cell by cell, the screen drawn from whole-board
// scans (ties in row id order, as the indexes give them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference/reference_screen.hpp"
#include "state/app.hpp"
#include "state/keys.hpp"
#include "term/buffer.hpp"
#include "ui/layout.hpp"
#include "ui/screen.hpp"

namespace {

using scanner::SymbolRow;

void check(bool ok) {
  if (!ok) std::abort();
}

// Reads the input a byte at a time; past its end every byte reads 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  unsigned next() { return pos_ < size_ ? data_[pos_++] : 0; }
  unsigned below(unsigned n) { return next() % n; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

const char* const NAMES[] = {"Alpha Holdings", "Straße AG", "été Inc", "ΑΒΓ Corp"};
const char* const SECTORS[] = {"Tech", "Energy", "Health"};

// Values from small ranges so that sort keys tie; changes in quarters, so that any order of
// summing a sector gives the same average.
SymbolRow row(Bytes& in) {
  SymbolRow r;
  r.sym = "S" + std::to_string(in.below(48));
  const unsigned shape = in.next();
  if (shape & 1) r.name = NAMES[in.below(4)];
  r.last = (shape & 2) ? 0 : 1 + in.below(3);
  if (shape & 4) r.chg = (static_cast<int>(in.below(9)) - 4) / 4.0;
  if (shape & 8) r.gap = (static_cast<int>(in.below(7)) - 3) / 2.0;
  if (shape & 16) r.sector = SECTORS[in.below(3)];
  r.vol = in.below(4);
  r.hodc = in.below(3);
  r.dvol = 1000.0 * in.below(4);
  r.tc = in.below(3);
  r.vpm = static_cast<int>(in.below(3)) - 1;
  return r;
}

std::vector<SymbolRow> rows(Bytes& in, unsigned n) {
  std::vector<SymbolRow> out;
  for (unsigned i = 0; i < n; ++i) out.push_back(row(in));
  return out;
}

term::KeyEvent key(Bytes& in) {
  using term::KeyCode;
  using term::KeyEvent;
  static const KeyEvent KEYS[] = {
      KeyEvent::character('1'),
      KeyEvent::character('2'),
      KeyEvent::character('3'),
      KeyEvent::character('4'),
      KeyEvent::character('5'),
      KeyEvent::character('6'),
      KeyEvent::character('7'),
      KeyEvent::character('8'),
      KeyEvent::character('9'),
      KeyEvent::character('j'),
      KeyEvent::character('k'),
      KeyEvent::named(KeyCode::Down),
      KeyEvent::named(KeyCode::Up),
      KeyEvent::named(KeyCode::PageDown),
      KeyEvent::named(KeyCode::PageUp),
      KeyEvent::named(KeyCode::Home),
      KeyEvent::named(KeyCode::End),
      KeyEvent::character('/'),
      KeyEvent::character('s'),
      KeyEvent::character('S'),
      KeyEvent::character(U'é'),
      KeyEvent::character('1'),
      KeyEvent::named(KeyCode::Backspace),
      KeyEvent::named(KeyCode::Enter),
      KeyEvent::named(KeyCode::Esc),
  };
  return KEYS[in.below(sizeof KEYS / sizeof KEYS[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::size_t max_rows = in.below(4) == 0 ? 0 : 1 + in.below(60);
  const std::uint16_t height = static_cast<std::uint16_t>(8 + in.below(14));
  auto shared = scanner::make_shared_app(max_rows);
  scanner::Screen screen(shared);
  term::Buffer got(term::Rect{0, 0, 80, height});
  term::Buffer want(got.area());
  for (int steps = 0; !in.done() && steps < 40; ++steps) {
    switch (in.below(8)) {
      case 0:
        scanner::apply_message(shared, scanner::Snapshot{rows(in, in.below(40))});
        break;
      case 1: {
        scanner::AfterHoursGainers ah;
        for (unsigned n = in.below(5); n > 0; --n) {
          SymbolRow r = row(in);
          ah.symbols.push_back({r.sym, r.name ? std::optional<std::string>(*r.name) : std::nullopt, r.last, 1,
                                r.chg.value_or(0), r.vol, r.dvol});
        }
        scanner::apply_message(shared, std::move(ah));
        break;
      }
      case 2:
      case 3:
        scanner::handle_key(key(in), shared->app, scanner::table_lines(height));
        break;
      default:
        scanner::apply_message(shared, scanner::Update{rows(in, 1 + in.below(4))});
        break;
    }
    // The main loop's step: a kept frame only while nothing changed.
    if (!screen.unchanged()) {
      got.reset();
      screen.draw(got);
    }
    want.reset();
    draw_reference_frame(want, shared->app);
    for (std::uint16_t y = 0; y < height; ++y)
      for (std::uint16_t x = 0; x < got.area().width; ++x) check(got.at(x, y) == want.at(x, y));
  }
  return 0;
}
