#include "term/buffer.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/utf8.hpp"

namespace term {

namespace {

// Zero-width characters join the cell before them; a cell stops taking them at this size
// so that a long run of combining marks cannot grow one cell without bound.
constexpr std::size_t MAX_SYMBOL_BYTES = 32;
// Every character below U+0080 takes a column, so a zero-width one is two bytes at least.
constexpr std::size_t MIN_ZERO_WIDTH_BYTES = 2;

// One character of a text as the buffer shows it.
struct Shown {
  std::string_view symbol;
  int width = 1;
  std::size_t length = 1;  // bytes of the text it takes
};

bool is_printable_ascii(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && b < 0x7F;
}

Shown next_shown(std::string_view text) {
  if (is_printable_ascii(text[0])) return {text.substr(0, 1), 1, 1};
  const auto d = base::utf8::decode_or_replace(text);
  if (d.value == base::utf8::REPLACEMENT_CHARACTER || shown_as_replacement(d.value))
    return {base::utf8::REPLACEMENT, 1, d.length};
  return {text.substr(0, d.length), char_width(d.value), d.length};
}

// Nearly every cell holds one ASCII character: its byte is set in place, without the general
// replace of std::string.
inline void set_char(std::string& cell_symbol, char c) {
  if (cell_symbol.size() == 1) [[likely]]
    cell_symbol[0] = c;
  else
    cell_symbol.assign(1, c);
}

void set_symbol(std::string& cell_symbol, std::string_view symbol) {
  if (symbol.size() == 1)
    set_char(cell_symbol, symbol[0]);
  else
    cell_symbol.assign(symbol);
}

}  // namespace

std::string_view reachable_part(std::string_view text, std::size_t columns) {
  std::size_t col = 0;
  std::size_t pos = 0;
  std::size_t last_bytes = 0;  // the symbol of the last cell written, as set_string builds it; 0 for none
  while (pos < text.size()) {
    // The same stop as set_string's: past the last column nothing more can join that cell.
    if (col >= columns && last_bytes != 0 && last_bytes + MIN_ZERO_WIDTH_BYTES > MAX_SYMBOL_BYTES) break;
    const Shown c = next_shown(text.substr(pos));
    pos += c.length;
    if (c.width == 0) {
      if (last_bytes != 0 && last_bytes + c.symbol.size() <= MAX_SYMBOL_BYTES) last_bytes += c.symbol.size();
      continue;
    }
    if (col + static_cast<std::size_t>(c.width) > columns) break;
    col += static_cast<std::size_t>(c.width);
    last_bytes = c.symbol.size();
  }
  return text.substr(0, pos);
}

void copy_cells(std::span<const Cell> from, std::span<Cell> to) {
  if (from.size() != to.size()) throw std::invalid_argument("term::copy_cells: spans of different lengths");
  for (std::size_t i = 0; i < from.size(); ++i) {
    const Cell& f = from[i];
    Cell& t = to[i];
    set_symbol(t.symbol, f.symbol);
    t.fg = f.fg;
    t.bg = f.bg;
    t.attrs = f.attrs;
  }
}

Buffer::Buffer(Rect area) : area_(area), cells_(std::size_t{area.width} * area.height) {}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) {
  if (x < area_.x || x >= area_.right() || y < area_.y || y >= area_.bottom())
    throw std::out_of_range("term::Buffer::at: position outside the buffer");
  return cells_[std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width + (x - area_.x)];
}

const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const {
  return const_cast<Buffer*>(this)->at(x, y);
}

std::span<Cell> Buffer::line(std::uint16_t y) {
  if (y < area_.y || y >= area_.bottom())
    throw std::out_of_range("term::Buffer::line: line outside the buffer");
  return {cells_.data() + std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width, area_.width};
}

std::span<const Cell> Buffer::line(std::uint16_t y) const {
  return const_cast<Buffer*>(this)->line(y);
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
  return write_text(x, y, text, style, max_width).columns;
}

Buffer::Written Buffer::write_text(std::uint16_t x, std::uint16_t y, std::string_view text,
                                   const Style& style, std::uint16_t max_width) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x || x >= area_.right()) return {0, text.empty()};
  const int limit = std::min<int>(area_.right(), int{x} + max_width);
  Cell* row = &cells_[std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width];
  const int left = area_.x;
  int col = x;
  Cell* last = nullptr;  // the cell written last by this call, which takes zero-width characters

  // Runs on past the last column that fits so that zero-width characters still join it, but
  // only while one still could: the rest of a long text is never looked at.
  while (!text.empty()) {
    if (col >= limit && (!last || last->symbol.size() + MIN_ZERO_WIDTH_BYTES > MAX_SYMBOL_BYTES)) break;
    if (col < limit && is_printable_ascii(text[0])) {
      // A run of printable ASCII, one column a byte, as far as it fits: the same cells as one
      // character at a time, with the wide-character halves looked at only at its two ends.
      const auto room = static_cast<std::size_t>(limit - col);
      std::size_t n = 1;
      while (n < text.size() && n < room && is_printable_ascii(text[n])) ++n;
      const int end = col + static_cast<int>(n);
      if (row[col - left].symbol.empty() && col > left) set_char(row[col - 1 - left].symbol, ' ');
      if (end < area_.right() && row[end - left].symbol.empty()) set_char(row[end - left].symbol, ' ');
      for (std::size_t i = 0; i < n; ++i) {
        Cell& cell = row[col - left + static_cast<int>(i)];
        set_char(cell.symbol, text[i]);
        cell.apply(style);
      }
      text.remove_prefix(n);
      last = &row[end - 1 - left];
      col = end;
      continue;
    }
    const Shown c = next_shown(text);
    const std::string_view symbol = c.symbol;
    const int width = c.width;
    if (width > 0 && col + width > limit) break;  // a wide character that does not fit whole is left out
    text.remove_prefix(c.length);
    if (width == 0) {
      if (last && last->symbol.size() + symbol.size() <= MAX_SYMBOL_BYTES) last->symbol.append(symbol);
      continue;
    }

    Cell& cell = row[col - left];
    // Overwriting half of a wide character leaves its other half blank.
    if (cell.symbol.empty() && col > left) set_char(row[col - 1 - left].symbol, ' ');
    if (col + width < area_.right() && row[col + width - left].symbol.empty())
      set_char(row[col + width - left].symbol, ' ');

    set_symbol(cell.symbol, symbol);
    cell.apply(style);
    if (width == 2) {
      Cell& tail = row[col + 1 - left];
      tail.symbol.clear();
      tail.apply(style);
    }
    last = &cell;
    col += width;
  }
  return {static_cast<std::uint16_t>(col - x), text.empty()};
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

void Buffer::set_style(Rect rect, const Style& style) {
  const Rect r = rect.intersect(area_);
  if (r.empty() || style == Style{}) return;
  for (std::uint16_t y = r.y; y < r.bottom(); ++y)
    for (Cell& c : line(y).subspan(r.x - area_.x, r.width)) c.apply(style);
}

void Buffer::reset() {
  // In place: assigning a fresh Cell would build and move a string per cell.
  for (auto& c : cells_) {
    set_char(c.symbol, ' ');
    c.fg = Color{};
    c.bg = Color{};
    c.attrs = ATTR_NONE;
  }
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
