#pragma once
// Table lines kept from one frame to the next.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "state/records.hpp"
#include "state/row_fields.hpp"
#include "term/buffer.hpp"

namespace scanner {

// The row lines of one kind of table (the same widths, header and cell rules) as the last frame
// drew them, so that a line showing the same row at the same place of the same area is copied
// instead of formatted and drawn again. A line's cells depend on nothing else as long as the
// line is blank before it is drawn, which the frame's buffer is.
template <class Row>
class KeptLines {
 public:
  // The cells of the table line `index` (0 for the first row under the header) of a table drawn
  // in `area`, when it was last stored from a row the same as `row`; else null. They start at
  // the area's left edge and leave out the blank cells at its end.
  const std::vector<term::Cell>* find(std::size_t index, term::Rect area, const Row& row) const {
    if (index >= lines_.size() || !lines_[index]) return nullptr;
    const Line& line = *lines_[index];
    return line.area == area && same_row_bits(line.row, row) ? &line.cells : nullptr;
  }

  void store(std::size_t index, term::Rect area, const Row& row, std::span<const term::Cell> cells) {
    if (index >= lines_.size()) lines_.resize(index + 1);
    if (!lines_[index]) lines_[index].emplace();
    Line& line = *lines_[index];
    line.area = area;
    line.row = row;
    // Blank cells at the end need no copying into a blank line.
    const term::Cell blank;
    while (!cells.empty() && cells.back() == blank) cells = cells.first(cells.size() - 1);
    line.cells.resize(cells.size());
    term::copy_cells(cells, line.cells);
  }

  // Forgets the lines from `count` on, which the last frame did not draw.
  void keep_first(std::size_t count) {
    if (count < lines_.size()) lines_.resize(count);
  }

 private:
  struct Line {
    term::Rect area;
    Row row;
    std::vector<term::Cell> cells;
  };
  std::vector<std::optional<Line>> lines_;
};

// The kept lines of both kinds of table.
struct KeptTable {
  KeptLines<SymbolRow> main;
  KeptLines<AhRow> after_hours;
};

}  // namespace scanner
