#pragma once
// Drawing whole frames into a cell buffer and looking at what came out.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "reference/reference_screen.hpp"
#include "state/app.hpp"
#include "term/buffer.hpp"

namespace scanner::testing {

// The tab line and the footer's keys as every screen shows them.
inline const std::string TAB_LINE =
    "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]";
inline const std::string FOOTER_KEYS = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ";

inline term::Buffer render_screen(const App& app, std::uint16_t width, std::uint16_t height) {
  auto shared = make_shared_app(app.max_rows);
  shared->app = app;
  term::Buffer buf(term::Rect{0, 0, width, height});
  draw_frame(buf, shared);
  return buf;
}

inline std::vector<std::string> screen_lines(const term::Buffer& buf) {
  std::vector<std::string> lines;
  for (std::uint16_t y = 0; y < buf.area().height; ++y) lines.push_back(buf.row_text(y));
  return lines;
}

// The column where `needle` starts on row y, or -1.
inline int column_of(const term::Buffer& buf, std::uint16_t y, std::string_view needle) {
  const std::string row = buf.row_text(y);
  const auto pos = row.find(needle);
  if (pos == std::string::npos) return -1;
  return static_cast<int>(term::text_width(std::string_view(row).substr(0, pos)));
}

struct Look {
  Look() = default;
  Look(term::Color fg, term::Color bg = {}, std::uint8_t attrs = term::ATTR_NONE)
      : fg(fg), bg(bg), attrs(attrs) {}
  term::Color fg;
  term::Color bg;
  std::uint8_t attrs = term::ATTR_NONE;
};

// Every cell of the first occurrence of `needle` on row y has the look `want`.
inline ::testing::AssertionResult has_look(const term::Buffer& buf, std::uint16_t y, std::string_view needle,
                                           const Look& want) {
  const int x0 = column_of(buf, y, needle);
  if (x0 < 0)
    return ::testing::AssertionFailure() << "'" << needle << "' not on row " << y << ": " << buf.row_text(y);
  const auto w = static_cast<int>(term::text_width(needle));
  for (int x = x0; x < x0 + w; ++x) {
    const term::Cell& c = buf.at(static_cast<std::uint16_t>(x), y);
    if (c.symbol.empty()) continue;  // right half of a wide character
    if (!(c.fg == want.fg) || !(c.bg == want.bg) || c.attrs != want.attrs)
      return ::testing::AssertionFailure()
             << "'" << needle << "' on row " << y << ", column " << x << ": fg kind " << int(c.fg.kind)
             << " value " << int(c.fg.r) << ", bg kind " << int(c.bg.kind) << " value " << int(c.bg.r)
             << ", attrs " << int(c.attrs);
  }
  return ::testing::AssertionSuccess();
}

// `text` in a box side: "│" + text filled with spaces to `inner` columns + "│".
inline std::string boxed(std::string_view text, std::size_t inner) {
  std::string s = "│";
  s += text;
  s.append(inner - term::text_width(text), ' ');
  s += "│";
  return s;
}

inline SymbolRow make_row(std::string sym, double last, std::optional<double> chg = std::nullopt) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  r.chg = chg;
  return r;
}

inline void put(App& app, SymbolRow row) {
  app.rows.insert_or_assign(std::move(row));
}

}  // namespace scanner::testing
