/*
 * Pins the text of the number formatters and of pad_cell. Tables of hand-written cases cover the
 * borders where a format changes, both zeros, ties and non-finite values; the huge and random
 * tests then take printf's output as the truth. Two rules recur: the format is chosen from the
 * value before rounding, and exact ties round to the even digit.
 */
#include "ui/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace scanner {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// printf in the C locale is the reference for every fixed-point text.
std::string printf_fixed(const char* format, double x) {
  // The longest text is the lowest double with four decimals: a sign, 309 digits, a point and 4
  // decimals make 315 characters, well within 512. A shorter buffer would make snprintf cut the
  // reference silently.
  char buf[512];
  std::snprintf(buf, sizeof buf, format, x);
  return buf;
}

struct DoubleCase {
  double x;
  std::string want;
};

// The name is passed along because a function pointer prints nothing useful. Seventeen significant
// digits identify a double exactly, so a failing input can be copied from the message.
void expect_table(std::string (*fn)(double), const char* name, std::initializer_list<DoubleCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(fn(c.x), c.want) << name << "(" << printf_fixed("%.17g", c.x) << ")";
  }
}

// Both zeros read as a missing price. Values below 1 get four decimals, and that includes every
// negative one: -1500 gives "-1500.0000" while 1234.5678 gives "1234.57".
TEST(FormatTest, Price) {
  expect_table(fmt_price, "fmt_price",
               {
                   {0.0, "-"},
                   {-0.0, "-"},
                   {0.00001, "0.0000"},
                   {0.5, "0.5000"},
                   {0.125, "0.1250"},
                   {0.99996, "1.0000"},  // below 1 before rounding: four decimals
                   {1.0, "1.00"},
                   {1.005, "1.00"},  // the double lies just below the tie
                   {2.25, "2.25"},
                   {12.5, "12.50"},
                   {1234.5678, "1234.57"},
                   {-0.04, "-0.0400"},
                   {-0.5, "-0.5000"},
                   {-2.5, "-2.5000"},
                   {-1500, "-1500.0000"},
                   {999499, "999499.00"},
                   {999500, "999500.00"},
                   {999999.9, "999999.90"},
                   {NaN, "NaN"},
                   {-NaN, "NaN"},
                   {INF, "inf"},
                   {-INF, "-inf"},
               });
}

// The plus sign depends on x >= 0 and not on the rounded text. So -0.0 gets a plus, -0.04 stays
// "-0.0%", and NaN, which fails every comparison, gets no sign.
TEST(FormatTest, Percent) {
  expect_table(fmt_pct, "fmt_pct",
               {
                   {0.0, "+0.0%"},
                   {-0.0, "+0.0%"},  // zero is not negative: one sign only
                   {0.00001, "+0.0%"},
                   {0.99996, "+1.0%"},
                   {1.005, "+1.0%"},
                   {2.25, "+2.2%"},  // tie to even
                   {3.14159, "+3.1%"},
                   {-0.04, "-0.0%"},  // a negative value keeps its sign when it rounds to zero
                   {-2.25, "-2.2%"},
                   {-1500, "-1500.0%"},
                   {999499, "+999499.0%"},
                   {999500, "+999500.0%"},
                   {999999.9, "+999999.9%"},
                   {NaN, "NaN%"},
                   {INF, "+inf%"},
                   {-INF, "-inf%"},
               });
}

// The unit steps at 1000 and at a million, tested on the raw value. 999500 is still below a
// million, so it is divided by 1000 to 999.5, and that tie rounds to the even 1000: "$1000K".
// Negative values stay below both steps, hence "$-1500" and "$-inf" without a unit.
TEST(FormatTest, Dollars) {
  expect_table(fmt_dollars, "fmt_dollars",
               {
                   {0.0, "$0"},        {-0.0, "$-0"},        {0.00001, "$0"},   {0.99996, "$1"},
                   {1.005, "$1"},      {2.25, "$2"},         {-0.04, "$-0"},    {999.4, "$999"},
                   {999.5, "$1000"},  // below 1000 before rounding: no K
                   {1000, "$1K"},      {250000, "$250K"},    {999499, "$999K"}, {999500, "$1000K"},
                   {999999, "$1000K"}, {999999.9, "$1000K"},  // below a million before rounding: no M
                   {1000000, "$1.0M"}, {2500000, "$2.5M"},   {-1500, "$-1500"}, {NaN, "$NaN"},
                   {INF, "$infM"},     {-INF, "$-inf"},
               });
}

// One format for the whole range, with no steps and no special zero: -0.0 keeps its sign, unlike
// in fmt_price and fmt_pct. 2.25 and 15.25 are exact in binary, so they are true ties and go to
// the even digit.
TEST(FormatTest, Multiple) {
  expect_table(fmt_multiple, "fmt_multiple",
               {
                   {0.0, "0.0x"},
                   {-0.0, "-0.0x"},
                   {0.00001, "0.0x"},
                   {0.04, "0.0x"},
                   {0.99996, "1.0x"},
                   {1.005, "1.0x"},
                   {2, "2.0x"},
                   {2.25, "2.2x"},
                   {15.25, "15.2x"},
                   {-0.04, "-0.0x"},
                   {-1500, "-1500.0x"},
                   {999499, "999499.0x"},
                   {999500, "999500.0x"},
                   {999999.9, "999999.9x"},
                   {NaN, "NaNx"},
                   {-INF, "-infx"},
               });
}

TEST(FormatTest, Volume) {
  struct Case {
    std::int64_t v;
    std::string want;
  };
  // 1500 and 2500 both give "2K": 1.5 and 2.5 are ties that go to the even 2. In the same way
  // 1250000 gives "1.2M". The smallest int64 has no positive counterpart, so taking its absolute
  // value would overflow; as a negative number it is expected as plain digits.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {-2000, "-2000"},  // negatives never step
      {-1500, "-1500"},
      {1000, "1K"},
      {1500, "2K"},
      {2500, "2K"},  // tie to even
      {999499, "999K"},
      {999500, "1000K"},  // the step tests the integer, not the rounded quotient
      {999999, "1000K"},
      {1000000, "1.0M"},
      {1250000, "1.2M"},
      {12345678, "12.3M"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854.8M"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_volume(c.v), c.want) << c.v;
}

TEST(FormatTest, HugeValuesPrintEveryDigitWithoutExponent) {
  const double huge[] = {1e300, -1e300, std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::lowest()};
  for (double x : huge) {
    const std::string price = fmt_price(x);
    EXPECT_EQ(price, printf_fixed(x < 1 ? "%.4f" : "%.2f", x));
    EXPECT_EQ(price.find_first_of("eE"), std::string::npos) << price;
    EXPECT_EQ(fmt_multiple(x), printf_fixed("%.1f", x) + "x");
    EXPECT_EQ(fmt_pct(x), (x >= 0 ? "+" : "") + printf_fixed("%.1f", x) + "%");
    // Each input here is either far above a million or negative, so the expectation needs no
    // branch for K.
    EXPECT_EQ(fmt_dollars(x),
              "$" + (x >= 1e6 ? printf_fixed("%.1f", x / 1e6) + "M" : printf_fixed("%.0f", x)));
  }
  EXPECT_EQ(fmt_price(1e300).size(), 301u + 3u);  // 301 integer digits, point, two decimals
}

// Rounding must agree with printf on the exact binary value, including exact ties
// (multiples of 1/1024 are exact in binary and produce many of them).
TEST(FormatTest, AgreesWithPrintfOnRandomValues) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<int> exponent(-20, 40);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<std::int64_t> ticks(-2'000'000'000, 2'000'000'000);
  for (int i = 0; i < 200'000; ++i) {
    // Even turns spread magnitudes from tiny up to 2^40. Odd turns give multiples of 1/1024 up to
    // about 1.95 million, where ties are common: 256/1024 is 0.25, exactly between 0.2 and 0.3.
    const double x =
        (i % 2 == 0) ? std::ldexp(mantissa(rng), exponent(rng)) : static_cast<double>(ticks(rng)) / 1024;
    ASSERT_EQ(fmt_multiple(x), printf_fixed("%.1f", x) + "x") << printf_fixed("%.17g", x);
    // The ticks can be 0, which fmt_price shows as "-" and printf would not.
    if (x != 0) {
      ASSERT_EQ(fmt_price(x), printf_fixed(x < 1 ? "%.4f" : "%.2f", x)) << printf_fixed("%.17g", x);
    }
    // From 1000 on, fmt_dollars divides and adds a unit, so only smaller values, negative ones
    // included, match plain printf.
    if (x < 1000) {
      ASSERT_EQ(fmt_dollars(x), "$" + printf_fixed("%.0f", x)) << printf_fixed("%.17g", x);
    }
  }
}

// A cell is one leading space plus the text padded to the width, so "ABCD" at width 6 gives seven
// characters. Text longer than the width keeps its full length and makes the cell wider.
TEST(FormatTest, PadCellCountsScalarValuesAndNeverCuts) {
  struct Case {
    std::string text;
    std::size_t width;
    Align align;
    std::string want;
  };
  // The euro sign and the "5" are separate literals because a hex escape takes every hex digit
  // that follows: "\xAC5" would be read as one escape.
  const Case cases[] = {
      {"ABCD", 6, Align::Left, " ABCD  "},
      {"ABCDEFGHIJ", 6, Align::Left, " ABCDEFGHIJ"},
      {"ABCDEF", 6, Align::Left, " ABCDEF"},
      {"1.00", 7, Align::Right, "    1.00"},
      {"+2.2%", 6, Align::Right, "  +2.2%"},
      {"", 7, Align::Right, "        "},
      {"", 0, Align::Left, " "},
      {"12345678", 7, Align::Right, " 12345678"},
      {"\xC3\x84\xC3\x96\xC3\x9C", 6, Align::Left, " \xC3\x84\xC3\x96\xC3\x9C   "},  // ÄÖÜ: 3 characters
      {"\xE2\x82\xAC"
       "5",
       6, Align::Right,
       "     \xE2\x82\xAC"
       "5"},                                                        // €5: 2 characters
      {"\xF0\x9F\x98\x80", 2, Align::Right, "  \xF0\x9F\x98\x80"},  // one 4-byte character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pad_cell(c.text, c.width, c.align), c.want) << '"' << c.text << "\" width " << c.width;
  }
}

}  // namespace
}  // namespace scanner
