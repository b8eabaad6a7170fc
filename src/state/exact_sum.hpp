#pragma once
// A sum of doubles kept exactly, to which values are added and from which they are taken away
// in any order: the sum is held as a few non-overlapping doubles (no rounding ever happens in
// them), and read rounded once to the nearest double. So taking a value away undoes adding it
// exactly, and the result does not depend on the order the values came in.
//
// A sum may grow past the largest double (the feed sends values up to it): whole multiples of
// 2^1022 then move out of the parts into a count beside them, so that no step overflows, and
// the sum reads +inf or -inf as a rounded double does until the values that made it so are
// taken away. Infinities and NaNs are counted apart and read as adding them up would: an
// infinity beside the finite sum, NaN beside one of the other sign or beside a NaN.

#include <cmath>
#include <cstdint>
#include <vector>

namespace scanner {

class ExactSum {
 public:
  void add(double x) {
    if (near(x)) [[likely]]
      grow(x);
    else
      add_far(x, 1);
  }
  void subtract(double x) {
    if (near(x)) [[likely]]
      grow(-x);
    else
      add_far(x, -1);
  }
  // The exact sum rounded to the nearest double (ties to even), +inf or -inf past the largest.
  double value() const;
  bool operator==(const ExactSum&) const = default;

 private:
  static constexpr double UNIT = 0x1p1022;

  // With x and the top part below a unit and nothing carried, every step stays below 2^1023.
  bool near(double x) const {
    return carry_ == 0 && std::fabs(x) < UNIT && (parts_.empty() || std::fabs(parts_.back()) < UNIT);
  }
  void grow(double x);
  void add_far(double x, int times);
  double split(double x);
  double far_value() const;
  static double round_parts(const std::vector<double>& parts);

  std::vector<double> parts_;  // increasing magnitude, non-overlapping, each below 2^1023
  // Units of 2^1022 held apart from the parts; when not 0 the top part is at least a unit and of
  // the same sign, so the whole sum is at least 2^1023 in magnitude.
  std::int64_t carry_ = 0;
  // How many of each were added, less those taken away.
  std::int32_t infinities_ = 0;
  std::int32_t negative_infinities_ = 0;
  std::int32_t nans_ = 0;
};

}  // namespace scanner
