#include "state/exact_sum.hpp"

#include <cmath>
#include <utility>

namespace scanner {

// Each step splits a + b into the rounded sum and the exact rounding error (two-sum with the
// larger magnitude first), so the parts always add up to the exact total.
void ExactSum::add(double x) {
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

double ExactSum::value() const {
  std::size_t n = parts_.size();
  if (n == 0) return 0.0;
  double hi = parts_[--n];
  double lo = 0.0;
  while (n > 0) {
    const double x = hi;
    const double y = parts_[--n];
    hi = x + y;
    lo = y - (hi - x);
    if (lo != 0.0) break;
  }
  // The parts below may push a result that lies exactly halfway to the other neighbour.
  if (n > 0 && ((lo < 0 && parts_[n - 1] < 0) || (lo > 0 && parts_[n - 1] > 0))) {
    const double y = lo * 2;
    const double x = hi + y;
    if (y == x - hi) hi = x;
  }
  return hi + 0.0;  // an exact zero reads +0, as a sum started from +0 does
}

}  // namespace scanner
