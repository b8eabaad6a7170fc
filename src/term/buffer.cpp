#include "term/buffer.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/utf8.hpp"

namespace term {

namespace {

// Zero-width characters join the cell before them; a cell stops taking them at this size
// so that a long run of combining marks cannot grow one cell without bound.
constexpr std::size_t MAX_SYMBOL_BYTES = 32;

}  // namespace

Buffer::Buffer(Rect area) : area_(area), cells_(std::size_t{area.width} * area.height) {}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) {
  if (x < area_.x || x >= area_.right() || y < area_.y || y >= area_.bottom())
    throw std::out_of_range("term::Buffer::at: position outside the buffer");
  return cells_[std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width + (x - area_.x)];
}

const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const {
  return const_cast<Buffer*>(this)->at(x, y);
}

// g++ 12 at -O3 inlines the one-character string assignments below and then warns that a
// memcpy of an impossible size "may overlap" (-Wrestrict, GCC bug 105329). The code is plain
// std::string use; the warning is false. Silenced for this function only.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                                 std::uint16_t max_width) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x || x >= area_.right()) return 0;
  const int limit = std::min<int>(area_.right(), int{x} + max_width);
  Cell* row = &cells_[std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width];
  const int left = area_.x;
  int col = x;
  Cell* last = nullptr;  // the cell written last by this call, which takes zero-width characters

  // Runs on past the last column that fits so that zero-width characters still join it.
  while (!text.empty()) {
    std::string_view symbol;
    int width = 1;
    const auto b = static_cast<unsigned char>(text[0]);
    if (b >= 0x20 && b < 0x7F) {
      symbol = text.substr(0, 1);
      text.remove_prefix(1);
    } else {
      const auto d = base::utf8::decode_or_replace(text);
      if (d.value == base::utf8::REPLACEMENT_CHARACTER || d.value < 0x20 ||
          (d.value >= 0x7F && d.value < 0xA0)) {
        // Control characters would garble the terminal: they are shown as U+FFFD, like the
        // bytes that are not UTF-8.
        symbol = base::utf8::REPLACEMENT;
      } else {
        symbol = text.substr(0, d.length);
        width = char_width(d.value);
      }
      text.remove_prefix(d.length);
    }
    if (width == 0) {
      if (last && last->symbol.size() + symbol.size() <= MAX_SYMBOL_BYTES) last->symbol.append(symbol);
      continue;
    }
    if (col + width > limit) break;  // a wide character that does not fit whole is left out

    Cell& cell = row[col - left];
    // Overwriting half of a wide character leaves its other half blank.
    if (cell.symbol.empty() && col > left) row[col - 1 - left].symbol = " ";
    if (col + width < area_.right() && row[col + width - left].symbol.empty())
      row[col + width - left].symbol = " ";

    cell.symbol.assign(symbol);
    cell.apply(style);
    if (width == 2) {
      Cell& tail = row[col + 1 - left];
      tail.symbol.clear();
      tail.apply(style);
    }
    last = &cell;
    col += width;
  }
  return static_cast<std::uint16_t>(col - x);
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

void Buffer::set_style(Rect rect, const Style& style) {
  const Rect r = rect.intersect(area_);
  for (std::uint16_t y = r.y; y < r.bottom(); ++y)
    for (std::uint16_t x = r.x; x < r.right(); ++x) at(x, y).apply(style);
}

void Buffer::reset() {
  for (auto& c : cells_) c = Cell{};
}

void Buffer::resize(Rect area) {
  area_ = area;
  cells_.assign(std::size_t{area.width} * area.height, Cell{});
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  if (y < area_.y || y >= area_.bottom()) return out;
  for (std::uint16_t x = area_.x; x < area_.right(); ++x) out += at(x, y).symbol;
  return out;
}

}  // namespace term
