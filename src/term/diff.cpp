#include "term/diff.hpp"

#include <charconv>
#include <span>

#include "base/utf8.hpp"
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

// A cell whose symbol is one printable ASCII character: every terminal gives it one column.
bool is_plain_ascii(const std::string& s) {
  return s.size() == 1 && s[0] >= 0x20 && s[0] < 0x7F;
}

// The symbol as the terminal receives it. A code point that stands for no character is sent
// as U+FFFD, and so is a cell edited directly to hold a control character or bytes that are
// not UTF-8: those would garble the terminal.
void append_symbol(std::string& out, std::string_view s) {
  for (std::string_view rest = s; !rest.empty();) {
    const auto d = base::utf8::decode(rest);
    if (d.status != base::utf8::Status::Ok || shown_as_replacement(d.value) ||
        stands_for_no_character(d.value)) {
      out.append(base::utf8::REPLACEMENT);
      return;
    }
    rest.remove_prefix(d.length);
  }
  out.append(s);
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
  // Where the cursor stands after the last write; -1 when unknown. After a character beyond
  // ASCII only the line is known.
  int cursor_x = -1;
  int cursor_y = -1;
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    const std::span<const Cell> next_line = next.line(y);
    const std::span<const Cell> prev_line = redraw ? std::span<const Cell>{} : prev.line(y);
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
      const std::size_t i = x - area.x;
      const Cell& cell = next_line[i];
      const Cell& before = redraw ? blank : prev_line[i];
      if (cell == before) continue;
      // The right half of a wide character is drawn with its left half.
      if (cell.symbol.empty() && i > 0 && symbol_width(next_line[i - 1].symbol) == 2) continue;

      if (cursor_y != y) {
        out.append(seq::CSI);
        append_number(out, unsigned{y} + 1);
        out.push_back(';');
        append_number(out, unsigned{x} + 1);
        out.push_back('H');
      } else if (cursor_x != x) {  // same line: the column alone
        out.append(seq::CSI);
        append_number(out, unsigned{x} + 1);
        out.push_back('G');
      }
      if (!(cell.fg == pen.fg && cell.bg == pen.bg && cell.attrs == pen.attrs)) change_pen(out, pen, cell);
      // A cell that holds nothing printable (only possible through direct edits) shows a blank.
      const unsigned w = cell.symbol.empty() ? 0 : symbol_width(cell.symbol);
      if (w == 0 || (w == 2 && x + 1 >= area.right())) {
        out.push_back(' ');
        cursor_x = x + 1;
      } else if (is_plain_ascii(cell.symbol)) {
        out.append(cell.symbol);
        cursor_x = x + 1;
      } else {
        // Terminals measure characters beyond ASCII by their own tables, which may be older
        // than ours or count ambiguous and emoji widths otherwise, and tmux gives a character
        // it does not know no cell at all. So the cells are erased first, leaving blanks in the
        // cell's background rather than the previous frame where the terminal draws less, and
        // the next cell is placed by its column, not by trusting the cursor.
        if (!redraw || !(cell.bg == Color{})) {  // after the clear the cells are blank already
          out.append(seq::CSI);
          if (w == 2) out.push_back('2');
          out.push_back('X');
        }
        append_symbol(out, cell.symbol);
        cursor_x = -1;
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
