#include "term/diff.hpp"

#include <charconv>

#include "term/sequences.hpp"
#include "term/width.hpp"

namespace term {

namespace {

void append_number(std::string& out, unsigned n) {
  char digits[12];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, r.ptr);
}

// What the terminal currently draws new characters with.
struct Pen {
  Color fg;
  Color bg;
  std::uint8_t attrs = ATTR_NONE;
  bool is_default() const { return fg == Color{} && bg == Color{} && attrs == ATTR_NONE; }
};

class SgrWriter {
 public:
  explicit SgrWriter(std::string& out) : out_(out) {}
  void param(unsigned n) {
    out_.append(first_ ? seq::CSI : ";");
    first_ = false;
    append_number(out_, n);
  }
  void color(const Color& c, unsigned base) {  // base 30 for the foreground, 40 for the background
    switch (c.kind) {
      case Color::Kind::Default:
        param(base + 9);
        break;
      case Color::Kind::Indexed:
        param(base + 8), param(5), param(c.r);
        break;
      case Color::Kind::Rgb:
        param(base + 8), param(2), param(c.r), param(c.g), param(c.b);
        break;
    }
  }
  void finish() {
    if (!first_) out_.push_back('m');
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Only the attributes that differ from the pen are sent, in one sequence.
void change_pen(std::string& out, Pen& pen, const Cell& cell) {
  SgrWriter sgr(out);
  const std::uint8_t off = pen.attrs & ~cell.attrs;
  const std::uint8_t on = cell.attrs & ~pen.attrs;
  if (off & ATTR_BOLD) sgr.param(22);
  if (off & ATTR_UNDERLINE) sgr.param(24);
  if (on & ATTR_BOLD) sgr.param(1);
  if (on & ATTR_UNDERLINE) sgr.param(4);
  if (!(cell.fg == pen.fg)) sgr.color(cell.fg, 30);
  if (!(cell.bg == pen.bg)) sgr.color(cell.bg, 40);
  sgr.finish();
  pen = Pen{cell.fg, cell.bg, cell.attrs};
}

unsigned symbol_width(const std::string& s) {
  if (s.size() == 1) return 1;
  return static_cast<unsigned>(text_width(s));
}

}  // namespace

std::string render_diff(const Buffer& prev, const Buffer& next) {
  const Rect area = next.area();
  const bool redraw = !(prev.area() == area);
  const Cell blank;

  std::string out;
  out.reserve(64);
  out.append(seq::SYNC_BEGIN).append(seq::HIDE_CURSOR);
  if (redraw) out.append(seq::RESET_PEN).append(seq::CLEAR_SCREEN);
  const std::size_t before_changes = out.size();

  Pen pen;
  // The column the cursor stands at after the last write, or -1 when unknown.
  int cursor_x = -1;
  int cursor_y = -1;
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
      const Cell& cell = next.at(x, y);
      const Cell& before = redraw ? blank : prev.at(x, y);
      if (cell == before) continue;
      // The right half of a wide character is drawn with its left half.
      if (cell.symbol.empty() && x > area.x && symbol_width(next.at(x - 1, y).symbol) == 2) continue;

      if (cursor_y != y || cursor_x != x) {
        out.append(seq::CSI);
        append_number(out, unsigned{y} + 1);
        out.push_back(';');
        append_number(out, unsigned{x} + 1);
        out.push_back('H');
      }
      if (!(cell.fg == pen.fg && cell.bg == pen.bg && cell.attrs == pen.attrs)) change_pen(out, pen, cell);
      // A cell that holds nothing printable (only possible through direct edits) shows a blank.
      const unsigned w = cell.symbol.empty() ? 0 : symbol_width(cell.symbol);
      if (w == 0 || (w == 2 && x + 1 >= area.right())) {
        out.push_back(' ');
        cursor_x = x + 1;
      } else {
        out.append(cell.symbol);
        cursor_x = x + static_cast<int>(w);
      }
      cursor_y = y;
    }
  }
  if (!redraw && out.size() == before_changes) return std::string(seq::HIDE_CURSOR);
  if (!pen.is_default()) out.append(seq::RESET_PEN);
  out.append(seq::SYNC_END);
  return out;
}

}  // namespace term
