/*
 * Keeps sectors ranked by average magnitude as values come and go. Each change takes the sector
 * out of the ranking, updates its sum and count, then ranks it again; losing its last value frees
 * its id for reuse.
 */
#include "state/sector_totals.hpp"

#include <cmath>

#include "state/sort_keys.hpp"

namespace scanner {

SectorTotals::SectorId SectorTotals::id_of(std::string_view name) {
  if (auto it = ids_.find(name); it != ids_.end()) return it->second;
  SectorId id = 0;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
    sectors_[id] = Sector{};
    sectors_[id].name = name;
  } else {
    id = static_cast<SectorId>(sectors_.size());
    sectors_.emplace_back().name = name;
  }
  // The key views the stored name, since the argument's text may not outlive the call.
  ids_.emplace(std::string_view(sectors_[id].name), id);
  return id;
}

void SectorTotals::unrank(SectorId id) {
  const Sector& s = sectors_[id];
  // The stored average rebuilds the key the sector was ranked under, so this runs before rank()
  // replaces it.
  if (s.count > 0) ranked_.erase(Rank{sort_keys::float_key(std::fabs(s.average)), s.name, id});
}

void SectorTotals::rank(SectorId id) {
  Sector& s = sectors_[id];
  if (s.count == 0) {
    // Nothing left in it: the name and the id go, so that names seen once do not pile up.
    ids_.erase(std::string_view(s.name));
    // Must follow the erase, whose key views this name.
    s = Sector{};
    free_.push_back(id);
    return;
  }
  // Changes 2 and -6 average -2: ranked by 2, reported as -2.
  s.average = s.sum.value() / static_cast<double>(s.count);
  ranked_.insert(Rank{sort_keys::float_key(std::fabs(s.average)), s.name, id});
}

void SectorTotals::add(SectorId id, double chg) {
  unrank(id);
  sectors_[id].sum.add(chg);
  ++sectors_[id].count;
  rank(id);
}

void SectorTotals::remove(SectorId id, double chg) {
  unrank(id);
  sectors_[id].sum.subtract(chg);
  --sectors_[id].count;
  rank(id);
}

std::vector<SectorAverage> SectorTotals::leading(std::size_t n) const {
  std::vector<SectorAverage> out;
  for (auto it = ranked_.begin(); it != ranked_.end() && out.size() < n; ++it)
    out.push_back({it->name, sectors_[it->id].average});
  return out;
}

void SectorTotals::clear() {
  sectors_.clear();
  free_.clear();
  ids_.clear();
  ranked_.clear();
}

}  // namespace scanner
