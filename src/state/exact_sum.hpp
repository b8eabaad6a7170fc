#pragma once
// A sum of doubles kept exactly, to which values are added and from which they are taken away
// in any order: the sum is held as a few non-overlapping doubles (no rounding ever happens in
// them), and read rounded once to the nearest double. So taking a value away undoes adding it
// exactly, and the result does not depend on the order the values came in.

#include <vector>

namespace scanner {

class ExactSum {
 public:
  void add(double x);
  void subtract(double x) { add(-x); }
  // The exact sum rounded to the nearest double (ties to even).
  double value() const;
  bool operator==(const ExactSum&) const = default;

 private:
  std::vector<double> parts_;  // increasing magnitude, non-overlapping
};

}  // namespace scanner
