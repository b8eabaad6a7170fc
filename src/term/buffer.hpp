#pragma once
// A grid of cells: what one frame shows.

#include <cstdint>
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
  bool operator==(const Cell&) const = default;
};

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  // Absolute screen coordinates, which must lie inside area().
  Cell& at(std::uint16_t x, std::uint16_t y);
  const Cell& at(std::uint16_t x, std::uint16_t y) const;

  // Writes `text` from (x, y) rightwards in `style`, using at most `max_width` columns and
  // never past the buffer's right edge; a wide character that does not fit whole is left
  // out. Returns the number of columns written.
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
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
