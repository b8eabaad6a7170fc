#pragma once
// A grid of cells: what one frame shows.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/geometry.hpp"
#include "term/style.hpp"
#include "term/width.hpp"

namespace term {

struct Cell {
  // The UTF-8 text of the cell: one character (plus any zero-width ones that follow it).
  // The cell right of a wide character holds the empty text and is never written itself.
  std::string symbol = " ";
  Color fg;
  Color bg;
  std::uint8_t attrs = ATTR_NONE;

  void apply(const Style& s) {
    if (s.fg) fg = *s.fg;
    if (s.bg) bg = *s.bg;
    attrs |= s.add;
  }
  // The style first: it is compared without a call, and most cells that differ differ in it.
  bool operator==(const Cell& o) const {
    return attrs == o.attrs && fg == o.fg && bg == o.bg && same_symbol(symbol, o.symbol);
  }

 private:
  static bool same_symbol(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    if (a.size() == 1) return a[0] == b[0];
    return a == b;
  }
};

// The part of `text` that writing it into at most `columns` columns can reach: all of it up to
// and including the first character of nonzero width that does not fit, or up to where no
// zero-width character can join the last cell any more. Written into that many columns or
// fewer it gives the same cells as the whole text, and it is cut wherever the whole text is,
// except where it fills the columns to the end (where nothing can follow it either); so a long
// text can be cut to it before it is copied or measured.
std::string_view reachable_part(std::string_view text, std::size_t columns);

// Copies cells as they are, `from` into `to` of the same length; wide characters are the
// caller's to keep whole.
void copy_cells(std::span<const Cell> from, std::span<Cell> to);

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  // Absolute screen coordinates, which must lie inside area().
  Cell& at(std::uint16_t x, std::uint16_t y);
  const Cell& at(std::uint16_t x, std::uint16_t y) const;
  // The cells of line y (absolute, inside area()), left to right.
  std::span<Cell> line(std::uint16_t y);
  std::span<const Cell> line(std::uint16_t y) const;

  // Writes `text` from (x, y) rightwards in `style`, using at most `max_width` columns and
  // never past the buffer's right edge; a wide character that does not fit whole is left
  // out. Returns the number of columns written.
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                           std::uint16_t max_width);
  // The same, also telling whether all of `text` was taken: false when it was cut, or when it
  // reached the last column with more text behind it (which is then never read).
  struct Written {
    std::uint16_t columns = 0;
    bool whole = true;
  };
  Written write_text(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                     std::uint16_t max_width);
  // Lays `style` over every cell of `rect` (clipped to the buffer).
  void set_style(Rect rect, const Style& style);
  // Every cell blank, default colours, no attributes.
  void reset();
  void resize(Rect area);

  // The cells of row y as text (wide characters once), for tests and debugging.
  std::string row_text(std::uint16_t y) const;

 private:
  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace term
