#pragma once
// A small model of a terminal screen for tests: it understands exactly the output the diff
// writer may produce (cursor positioning, SGR colours and attributes, clear, erase of
// characters, the private modes it toggles, UTF-8 text) and reports anything else as an error.
//
// Its width table need not be the toolkit's: a terminal built on older Unicode tables, or one
// that draws ambiguous characters wide, measures some characters otherwise. A character the
// table does not know (width -1) takes no cell at all, as in tmux.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "term/buffer.hpp"

namespace term::emu {

// The terminal's width of one character: 0, 1, 2, or -1 for one it does not know.
using Widths = int (*)(char32_t);

// Code points that stand for no character, among those the tests use: the diff writer sends
// U+FFFD in their place.
inline bool sent_as_replacement(char32_t c) {
  return c == 0x0378 || c == 0xFFFE || c == 0xFFFF || c == 0xFDD0 || c == 0x10FFFF;
}

// What a frame cell's text becomes on its way to the terminal.
inline std::string sent_symbol(std::string_view symbol) {
  for (std::string_view rest = symbol; !rest.empty();) {
    const auto d = base::utf8::decode(rest);
    if (d.status == base::utf8::Status::Ok && sent_as_replacement(d.value))
      return std::string(base::utf8::REPLACEMENT);
    rest.remove_prefix(d.length);
  }
  return std::string(symbol);
}

class Screen {
 public:
  Screen(std::uint16_t width, std::uint16_t height, Widths widths = char_width)
      : w_(width), h_(height), widths_(widths), cells_(std::size_t{width} * height) {}

  // Shows `b` as this terminal would after it had been drawn.
  void load(const Buffer& b) { cells_ = shown(b); }
  void scramble() {
    for (auto& c : cells_) c = Cell{"#", color::RED, color::GREEN, ATTR_BOLD};
  }

  void play(std::string_view s) {
    while (!s.empty()) {
      if (s[0] == '\x1b') {
        if (s.size() < 3 || s[1] != '[') return fail("stray ESC");
        std::size_t i = 2;
        while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
        if (i >= s.size()) return fail("unterminated CSI");
        if (!control(s.substr(2, i - 2), s[i])) return;
        s.remove_prefix(i + 1);
        continue;
      }
      const auto d = base::utf8::decode(s);
      if (d.status != base::utf8::Status::Ok || d.value < 0x20 || d.value == 0x7F)
        return fail("unprintable output");
      print(s.substr(0, d.length), widths_(d.value));
      s.remove_prefix(d.length);
    }
  }

  // "" when the screen shows `b` as this terminal should, else where it does not.
  std::string mismatch(const Buffer& b) const {
    if (!error_.empty()) return error_;
    const std::vector<Cell> want = shown(b);
    for (std::uint16_t y = 0; y < h_; ++y)
      for (std::uint16_t x = 0; x < w_; ++x) {
        const Cell& w = want[std::size_t(y) * w_ + x];
        const Cell& got = cell(x, y);
        if (got == w) continue;
        std::ostringstream os;
        os << "cell " << x << "," << y << ": screen '" << got.symbol << "' attrs " << int(got.attrs) << " bg "
           << int(got.bg.r) << ", expected '" << w.symbol << "' attrs " << int(w.attrs) << " bg "
           << int(w.bg.r) << " (frame '" << b.at(x, y).symbol << "')";
        return os.str();
      }
    return "";
  }
  bool pen_is_default() const { return pen_ == Cell{}; }
  const std::string& error() const { return error_; }
  const Cell& at(int x, int y) const { return cell(x, y); }

 private:
  Cell& cell(int x, int y) { return cells_[std::size_t(y) * w_ + x]; }
  const Cell& cell(int x, int y) const { return cells_[std::size_t(y) * w_ + x]; }
  void fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
  }

  // The cells this terminal shows once frame `b` is drawn on it. Where it measures a
  // character as the toolkit does, that is the frame itself. Where it draws one narrower, or
  // not at all, the cells it leaves are blank in the cell's background: never what was there
  // before. A terminal that draws characters wider than the toolkit is not modelled here.
  std::vector<Cell> shown(const Buffer& b) const {
    std::vector<Cell> out(std::size_t(w_) * std::size_t(h_));
    for (std::uint16_t y = 0; y < h_; ++y)
      for (std::uint16_t x = 0; x < w_; ++x) {
        const Cell& c = b.at(x, y);
        Cell* row = &out[std::size_t(y) * w_];
        if (c.symbol.empty() && x > 0 && text_width(b.at(x - 1, y).symbol) == 2)
          continue;  // drawn with its left half
        Cell show = c;
        show.symbol = sent_symbol(c.symbol);
        int ours = static_cast<int>(text_width(c.symbol));
        if (ours == 0 || (ours == 2 && x + 1 >= w_)) show.symbol = " ", ours = 1;
        const auto first = base::utf8::decode(show.symbol);
        const int theirs = widths_(first.value);
        if (theirs > ours) show.symbol = "?";  // not modelled: never equal to what a screen shows
        const Cell blank{" ", Color{}, c.bg, ATTR_NONE};
        row[x] = theirs >= 1 ? show : blank;
        if (ours == 2) {
          row[x + 1] = show;
          row[x + 1].symbol.clear();
          if (theirs < 2) row[x + 1] = blank;
        }
      }
    return out;
  }

  static std::vector<int> numbers(std::string_view p) {
    std::vector<int> out{0};
    bool any = false;
    for (char c : p) {
      if (c == ';') {
        out.push_back(0);
      } else {
        out.back() = out.back() * 10 + (c - '0');
        any = true;
      }
    }
    if (!any && out.size() == 1) out.clear();
    return out;
  }

  bool control(std::string_view params, char final) {
    if (!params.empty() && params[0] == '?') {
      if ((params == "?2026" || params == "?25") && (final == 'h' || final == 'l')) return true;
      fail("unexpected private mode");
      return false;
    }
    const auto n = numbers(params);
    switch (final) {
      case 'H':
        if (n.size() != 2 || n[0] < 1 || n[1] < 1 || n[0] > h_ || n[1] > w_)
          return fail("bad cursor move"), false;
        cy_ = n[0] - 1, cx_ = n[1] - 1, last_ = -1;
        return true;
      case 'G':  // to a column of the current line
        if (cy_ < 0 || n.size() != 1 || n[0] < 1 || n[0] > w_) return fail("bad column move"), false;
        cx_ = n[0] - 1, last_ = -1;
        return true;
      case 'X':  // erase characters from the cursor on, in the pen's background; the cursor stays
        if (cy_ < 0 || n.size() > 1 || (n.size() == 1 && (n[0] < 1 || cx_ + n[0] > w_)))
          return fail("bad erase of characters"), false;
        erase(n.empty() ? 1 : n[0]);
        return true;
      case 'J':
        if (n != std::vector<int>{2}) return fail("unexpected erase"), false;
        for (auto& c : cells_) c = Cell{" ", Color{}, pen_.bg, ATTR_NONE};
        return true;
      case 'm':
        return sgr(n);
      default:
        fail(std::string("unexpected CSI final ") + final);
        return false;
    }
  }

  bool sgr(const std::vector<int>& n) {
    if (n.empty()) return fail("empty SGR"), false;
    for (std::size_t i = 0; i < n.size(); ++i) {
      const int v = n[i];
      auto color = [&](Color& c) {
        if (i + 2 < n.size() + 0 && n[i + 1] == 5) {
          c = Color::indexed(std::uint8_t(n[i + 2]));
          i += 2;
          return true;
        }
        if (i + 4 < n.size() && n[i + 1] == 2) {
          c = Color::rgb(std::uint8_t(n[i + 2]), std::uint8_t(n[i + 3]), std::uint8_t(n[i + 4]));
          i += 4;
          return true;
        }
        return false;
      };
      if (v == 0)
        pen_ = Cell{};
      else if (v == 1)
        pen_.attrs |= ATTR_BOLD;
      else if (v == 22)
        pen_.attrs &= ~ATTR_BOLD;
      else if (v == 4)
        pen_.attrs |= ATTR_UNDERLINE;
      else if (v == 24)
        pen_.attrs &= ~ATTR_UNDERLINE;
      else if (v == 39)
        pen_.fg = Color{};
      else if (v == 49)
        pen_.bg = Color{};
      else if (v == 38 && color(pen_.fg))
        continue;
      else if (v == 48 && color(pen_.bg))
        continue;
      else
        return fail("unexpected SGR parameter"), false;
    }
    return true;
  }

  void erase(int count) {
    // Half of a wide character erased takes the other half with it.
    if (cell(cx_, cy_).symbol.empty() && cx_ > 0) cell(cx_ - 1, cy_).symbol = " ";
    if (cx_ + count < w_ && cell(cx_ + count, cy_).symbol.empty()) cell(cx_ + count, cy_).symbol = " ";
    for (int i = 0; i < count; ++i) cell(cx_ + i, cy_) = Cell{" ", Color{}, pen_.bg, ATTR_NONE};
    last_ = -1;
  }

  void print(std::string_view symbol, int width) {
    if (width < 0) return;
    if (width == 0) {
      if (last_ >= 0) cells_[last_].symbol.append(symbol);
      return;
    }
    if (cy_ < 0 || cx_ + width > w_) return fail("text written past the edge or before any cursor move");
    if (cell(cx_, cy_).symbol.empty() && cx_ > 0) cell(cx_ - 1, cy_).symbol = " ";
    if (cx_ + width < w_ && cell(cx_ + width, cy_).symbol.empty()) cell(cx_ + width, cy_).symbol = " ";
    Cell& c = cell(cx_, cy_);
    c = pen_;
    c.symbol = std::string(symbol);
    if (width == 2) {
      Cell& t = cell(cx_ + 1, cy_);
      t = pen_;
      t.symbol.clear();
    }
    last_ = cy_ * w_ + cx_;
    cx_ += width;
  }

  int w_, h_;
  Widths widths_;
  std::vector<Cell> cells_;
  Cell pen_{};
  int cx_ = -1, cy_ = -1, last_ = -1;
  std::string error_;
};

}  // namespace term::emu
