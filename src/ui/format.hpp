#pragma once
// The exact screen texts of all numbers, and the cell padding rule.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/style.hpp"

namespace scanner {

std::string fmt_price(double x);
std::string fmt_pct(double x);
std::string fmt_volume(std::int64_t v);
std::string fmt_dollars(double x);
std::string fmt_multiple(double x);

// The colour of a value by its sign, chosen from the unrounded value: green above zero, red
// below, white at zero.
term::Style signed_color(double v);

enum class Align { Left, Right };
// One space, then `text` filled with spaces to at least `width` Unicode scalar values.
std::string pad_cell(std::string_view text, std::size_t width, Align align);

}  // namespace scanner
