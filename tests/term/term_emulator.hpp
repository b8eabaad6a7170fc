#pragma once
// A small model of a terminal screen for tests: it understands exactly the output the diff
// writer may produce (cursor positioning, SGR colours and attributes, clear, the private
// modes it toggles, UTF-8 text) and reports anything else as an error.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "term/buffer.hpp"

namespace term::emu {

class Screen {
 public:
  Screen(std::uint16_t width, std::uint16_t height)
      : w_(width), h_(height), cells_(std::size_t{width} * height) {}

  void load(const Buffer& b) {
    for (std::uint16_t y = 0; y < h_; ++y)
      for (std::uint16_t x = 0; x < w_; ++x) cell(x, y) = b.at(x, y);
  }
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
      print(s.substr(0, d.length), char_width(d.value));
      s.remove_prefix(d.length);
    }
  }

  // "" when the screen shows `b`, else where it does not.
  std::string mismatch(const Buffer& b) const {
    if (!error_.empty()) return error_;
    for (std::uint16_t y = 0; y < h_; ++y)
      for (std::uint16_t x = 0; x < w_; ++x) {
        const Cell& want = b.at(x, y);
        const Cell& got = cell(x, y);
        const bool tail = want.symbol.empty() && x > 0 && text_width(b.at(x - 1, y).symbol) == 2;
        if (tail ? got.symbol.empty() : got == want) continue;
        std::ostringstream os;
        os << "cell " << x << "," << y << ": screen '" << got.symbol << "' attrs " << int(got.attrs)
           << ", frame '" << want.symbol << "' attrs " << int(want.attrs);
        return os.str();
      }
    return "";
  }
  bool pen_is_default() const { return pen_ == Cell{}; }

 private:
  Cell& cell(int x, int y) { return cells_[std::size_t(y) * w_ + x]; }
  const Cell& cell(int x, int y) const { return cells_[std::size_t(y) * w_ + x]; }
  void fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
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

  void print(std::string_view symbol, int width) {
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
  std::vector<Cell> cells_;
  Cell pen_{};
  int cx_ = -1, cy_ = -1, last_ = -1;
  std::string error_;
};

}  // namespace term::emu
