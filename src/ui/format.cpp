#include "ui/format.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/utf8.hpp"

namespace scanner {

namespace {

// Fixed notation never uses an exponent, so the largest finite double needs 309 integer
// digits; 400 leaves room for a sign, the point and the few decimals used here.
constexpr std::size_t FIXED_BUFFER = 400;

// Appends x in fixed notation with `decimals` digits, rounded like printf("%.*f") in the C
// locale (to_chars rounds the exact binary value, ties to even). to_chars spells a
// not-a-number "nan" or "-nan"; the screen shows "NaN" for either.
void append_fixed(std::string& out, double x, int decimals) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  char buf[FIXED_BUFFER];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) {  // cannot happen for the precisions used here; keep the text sane
    out += "?";
    return;
  }
  out.append(buf, end);
}

std::string fixed(double x, int decimals) {
  std::string out;
  append_fixed(out, x, decimals);
  return out;
}

std::string integer(std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 24 bytes hold every int64
  return std::string(buf, end);
}

}  // namespace

std::string fmt_price(double x) {
  if (x == 0) return "-";
  return fixed(x, x < 1 ? 4 : 2);
}

std::string fmt_pct(double x) {
  std::string out;
  if (x >= 0) {
    // -0 passes the test too; adding +0 drops its sign so the text carries only the plus.
    out += '+';
    append_fixed(out, x + 0.0, 1);
  } else {
    append_fixed(out, x, 1);
  }
  out += '%';
  return out;
}

std::string fmt_volume(std::int64_t v) {
  if (v >= 1'000'000) return fixed(static_cast<double>(v) / 1e6, 1) + "M";
  if (v >= 1'000) return fixed(static_cast<double>(v) / 1e3, 0) + "K";
  return integer(v);
}

std::string fmt_dollars(double x) {
  std::string out = "$";
  if (x >= 1e6) {
    append_fixed(out, x / 1e6, 1);
    out += 'M';
  } else if (x >= 1e3) {
    append_fixed(out, x / 1e3, 0);
    out += 'K';
  } else {
    append_fixed(out, x, 0);
  }
  return out;
}

std::string fmt_multiple(double x) {
  std::string out;
  append_fixed(out, x, 1);
  out += 'x';
  return out;
}

term::Style signed_color(double v) {
  if (v > 0) return term::fg(term::color::GREEN);
  if (v < 0) return term::fg(term::color::RED);
  return term::fg(term::color::WHITE);
}

std::string pad_cell(std::string_view text, std::size_t width, Align align) {
  std::size_t len = base::utf8::length(text);
  std::size_t fill = len < width ? width - len : 0;
  std::string out;
  out.reserve(1 + text.size() + fill);
  out += ' ';
  if (align == Align::Right) out.append(fill, ' ');
  out.append(text);
  if (align == Align::Left) out.append(fill, ' ');
  return out;
}

}  // namespace scanner
