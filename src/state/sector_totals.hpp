#pragma once
// The change of every sector: for each sector name the exact sum and the count of the `chg`
// values of the rows in it, kept up to date as rows come and go, and the sectors ranked by the
// magnitude of their average (ties by name) so that the leading ones are read without looking
// at the others.

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "state/exact_sum.hpp"

namespace scanner {

struct SectorAverage {
  std::string_view name;  // valid while the SectorTotals holds the sector
  double average = 0;
};

class SectorTotals {
 public:
  using SectorId = std::uint32_t;

  // The id of the sector with this name, made when the sector holds no value yet; an id
  // stays the sector's while it holds values.
  SectorId id_of(std::string_view name);
  void add(SectorId id, double chg);
  void remove(SectorId id, double chg);

  // The `n` sectors with the largest average magnitude, largest first.
  std::vector<SectorAverage> leading(std::size_t n) const;
  void clear();

 private:
  struct Sector {
    std::string name;
    ExactSum sum;
    std::size_t count = 0;
    double average = 0;  // as ranked
  };
  struct Rank {
    std::uint64_t magnitude;  // a sort key, so that even a sum that overflowed ranks somewhere
    std::string_view name;
    SectorId id;
    bool operator<(const Rank& o) const {
      if (magnitude != o.magnitude) return magnitude > o.magnitude;
      return name < o.name;
    }
  };

  void unrank(SectorId id);
  void rank(SectorId id);

  std::deque<Sector> sectors_;  // never moves a sector, so the views on names stay valid
  std::vector<SectorId> free_;
  boost::unordered_flat_map<std::string_view, SectorId, std::hash<std::string_view>> ids_;
  std::set<Rank> ranked_;
};

}  // namespace scanner
