// The exact sum against the values it holds: exact where a running sum rounds, the same in any
// order, past the largest double read as a rounded double reads, and back again exactly when
// the values that took it there are taken away.
#include "state/exact_sum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace scanner {
namespace {

constexpr double MAX = std::numeric_limits<double>::max();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();
constexpr double TINY = std::numeric_limits<double>::denorm_min();
constexpr double HALF_ULP_OF_MAX = 0x1p970;  // MAX + this lies halfway to 2^1024

ExactSum sum_of(const std::vector<double>& added, const std::vector<double>& taken = {}) {
  ExactSum sum;
  for (double v : added) sum.add(v);
  for (double v : taken) sum.subtract(v);
  return sum;
}

// Equal as doubles, NaN to NaN, and +0 is not -0.
void expect_reads(double got, double want) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else {
    EXPECT_EQ(got, want);
    if (got == want) {
      EXPECT_EQ(std::signbit(got), std::signbit(want)) << got;
    }
  }
}

// Taking a value away undoes adding it exactly, in any order, where a running double sum
// would keep the rounding of the values it has seen.
TEST(ExactSum, AddingAndTakingAwayIsExact) {
  struct Case {
    std::vector<double> added;
    std::vector<double> taken;
    double want;
  };
  const std::vector<Case> cases = {
      {{1e16, 1.0, -1e16}, {}, 1.0},
      {{0.1, 0.2, 0.3}, {0.1, 0.2}, 0.3},
      {{1e100, 3.0, 1e-100}, {1e100, 1e-100}, 3.0},
      {{0.5, -0.5}, {}, 0.0},
      {{}, {}, 0.0},
      {{1.0, 1e-16, 1e-16}, {}, 1.0000000000000002},  // the parts below round the result up
  };
  for (const Case& c : cases) {
    ExactSum sum;
    for (double v : c.added) sum.add(v);
    for (double v : c.taken) sum.subtract(v);
    EXPECT_EQ(sum.value(), c.want);
    EXPECT_FALSE(std::signbit(sum.value()));
  }
}

// Past the largest double the sum reads +inf or -inf, as the values added up one after another
// in the order given read, and taking values away brings it back to the exact sum of those left.
// Where only a running sum overflows on the way, or the exact sum lies at halfway to 2^1024, the
// exact sum rounded once is what it reads.
TEST(ExactSum, SumsPastTheLargestDouble) {
  struct Case {
    std::string what;
    std::vector<double> added;
    std::vector<double> taken;
    double want;
  };
  const std::vector<Case> cases = {
      {"two values whose sum overflows", {1e308, 1e308}, {}, INF},
      {"the largest thrice", {MAX, MAX, MAX}, {}, INF},
      {"below the lowest", {-1e308, -1e308}, {}, -INF},
      {"the lowest, taken away from", {-MAX}, {MAX, 1.0}, -INF},
      {"an overflow and a small value taken away", {1e308, 1e308, 5.0}, {1e308, 1e308}, 5.0},
      {"one overflowing value taken away", {1e308, 1e308, 5.0}, {1e308}, 1e308 + 5.0},
      {"the smallest value outlives an overflow", {MAX, TINY, MAX, MAX}, {MAX, MAX, MAX}, TINY},
      {"below the lowest and back", {-MAX, -MAX, 0.25}, {-MAX, -MAX}, 0.25},
      {"both signs past the largest cancel", {MAX, MAX, -MAX, -MAX, 2.5}, {}, 2.5},
      {"the exact sum is the largest", {MAX, MAX, -MAX}, {}, MAX},
      {"halfway to 2^1024 rounds to even, up", {MAX, HALF_ULP_OF_MAX}, {}, INF},
      {"a hair below halfway stays the largest", {MAX, HALF_ULP_OF_MAX, -TINY}, {}, MAX},
      {"a hair above halfway overflows", {-TINY, MAX, HALF_ULP_OF_MAX}, {-TINY, -TINY}, INF},
      {"below halfway by the parts below", {-MAX, -HALF_ULP_OF_MAX, 1e-300, -1e-310}, {}, -MAX},
      {"the largest of the tiny parts decides", {-MAX, -HALF_ULP_OF_MAX, -1e-305, 1e-303}, {}, -MAX},
      {"the largest of the tiny parts overflows", {-MAX, -HALF_ULP_OF_MAX, 1e-305, -1e-303}, {}, -INF},
      {"an infinite value", {INF, 1.0}, {}, INF},
      {"a negative infinite value", {-INF, -1e308, -1e308}, {}, -INF},
      {"infinities of both signs", {INF, -INF}, {}, NAN_},
      {"an overflow beside the other infinity", {1e308, 1e308, -INF}, {}, NAN_},
      {"an underflow beside the other infinity", {-MAX, -MAX, INF}, {}, NAN_},
      {"a NaN", {1.0, NAN_}, {}, NAN_},
      {"infinities taken away", {INF, -INF, 1.5}, {INF, -INF}, 1.5},
      {"a NaN taken away", {NAN_, 2.0}, {NAN_}, 2.0},
      {"an infinity taken away from an overflow", {INF, MAX, MAX}, {INF}, INF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_reads(sum_of(c.added, c.taken).value(), c.want);
  }
}

// Values from the whole range of doubles, added in one order and taken away in another: at
// every step the sum reads the same whichever order got it there, and once only the small
// whole numbers are left it reads their sum exactly.
TEST(ExactSum, AnyOrderReadsTheSameAndComesBackExact) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    std::vector<double> wide;
    for (int i = 0; i < 60; ++i) {
      const int exponent = std::uniform_int_distribution<int>(-1074, 1023)(rng);
      const double mantissa = std::uniform_real_distribution<double>(1.0, 2.0)(rng);
      double v = std::ldexp(mantissa, exponent);
      if (std::isinf(v)) v = MAX;
      if (i % 5 == 0) v = MAX;  // often enough that a run of them overflows
      wide.push_back(rng() % 2 == 0 ? v : -v);
    }
    const std::vector<double> whole = {3, -7, 12, 1};
    ExactSum forward;
    for (double v : whole) forward.add(v);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      forward.add(wide[i]);
      ExactSum other;
      std::vector<double> seen(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      std::shuffle(seen.begin(), seen.end(), rng);
      for (double v : seen) other.add(v);
      for (double v : whole) other.add(v);
      expect_reads(forward.value(), other.value());
    }
    std::shuffle(wide.begin(), wide.end(), rng);
    for (double v : wide) forward.subtract(v);
    expect_reads(forward.value(), 9.0);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace scanner
