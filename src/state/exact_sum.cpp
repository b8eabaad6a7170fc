#include "state/exact_sum.hpp"

#include <limits>
#include <utility>

namespace scanner {

// Each step splits a + b into the rounded sum and the exact rounding error (two-sum with the
// larger magnitude first), so the parts always add up to the exact total.
void ExactSum::grow(double x) {
  std::size_t kept = 0;
  for (double y : parts_) {
    if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
    const double hi = x + y;
    const double lo = y - (hi - x);
    if (lo != 0.0) parts_[kept++] = lo;
    x = hi;
  }
  parts_.resize(kept);
  if (x != 0.0 || parts_.empty()) parts_.push_back(x);
}

// The units in x go to the carry; what is left is below a unit. Both steps are exact: x / UNIT
// only moves the exponent, and x less at most three units is representable (x is a multiple of
// 2^970 at this size).
double ExactSum::split(double x) {
  const double units = std::trunc(x / UNIT);
  carry_ += static_cast<std::int64_t>(units);
  return x - units * UNIT;
}

void ExactSum::add_far(double x, int times) {
  if (std::isnan(x)) {
    nans_ += times;
    return;
  }
  if (std::isinf(x)) {
    (x > 0 ? infinities_ : negative_infinities_) += times;
    return;
  }
  // With the top part and x below a unit, the sum of the parts stays below 2^1023 in every step.
  while (!parts_.empty() && std::fabs(parts_.back()) >= UNIT) {
    const double top = parts_.back();
    parts_.pop_back();
    grow(split(top));
  }
  grow(split(times * x));
  // Units go back into the parts wherever that cannot overflow, so that a carry is left only on
  // a sum too large for the parts, and a sum that comes back below is read the usual way.
  while (carry_ != 0) {
    const double unit = carry_ > 0 ? UNIT : -UNIT;
    const double top = parts_.back();
    if (std::fabs(top) >= UNIT && std::signbit(top) == std::signbit(unit)) break;
    grow(unit);
    carry_ -= carry_ > 0 ? 1 : -1;
  }
}

double ExactSum::round_parts(const std::vector<double>& parts) {
  std::size_t n = parts.size();
  if (n == 0) return 0.0;
  double hi = parts[--n];
  double lo = 0.0;
  while (n > 0) {
    const double x = hi;
    const double y = parts[--n];
    hi = x + y;
    lo = y - (hi - x);
    if (lo != 0.0) break;
  }
  // The parts below may push a result that lies exactly halfway to the other neighbour.
  if (n > 0 && ((lo < 0 && parts[n - 1] < 0) || (lo > 0 && parts[n - 1] > 0))) {
    const double y = lo * 2;
    const double x = hi + y;
    if (y == x - hi) hi = x;
  }
  return hi;
}

// An eighth of the sum is read instead, which cannot overflow, and multiplied back: scaling by
// a power of two commutes with rounding while the eighth is a normal double, and with a carry
// the sum is at least 2^1023.
double ExactSum::far_value() const {
  // At least seven units and a top part of one: past 2^1024 whatever the parts below hold.
  if (carry_ >= 7 || carry_ <= -7) return carry_ > 0 ? HUGE_VAL : -HUGE_VAL;
  ExactSum eighth;
  eighth.grow(static_cast<double>(carry_) * (UNIT / 8));
  for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
    if (std::fabs(*it) >= 0x1p-1000) {
      eighth.grow(*it / 8);
      continue;
    }
    // An eighth of these would lose bits. Next to a sum this large they only decide a tie, by
    // the sign of their sum, which is that of the largest of them (they do not overlap).
    if (*it != 0.0) eighth.grow(std::copysign(0x1p-1074, *it));
    break;
  }
  return round_parts(eighth.parts_) * 8;
}

double ExactSum::value() const {
  double sum = carry_ == 0 ? round_parts(parts_) : far_value();
  if ((infinities_ | negative_infinities_ | nans_) != 0) [[unlikely]] {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Added the way a running sum adds them: inf - inf and anything with a NaN are NaN.
    if (nans_ != 0) sum += std::numeric_limits<double>::quiet_NaN();
    if (infinities_ != 0) sum += INF;
    if (negative_infinities_ != 0) sum -= INF;
  }
  return sum + 0.0;  // an exact zero reads +0, as a sum started from +0 does
}

}  // namespace scanner
