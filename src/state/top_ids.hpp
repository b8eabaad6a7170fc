#pragma once
// The first members of a changing set of row ids in an order given by the caller, without
// ordering the rest. A frame shows the first few dozen rows of lists that may hold a hundred
// thousand, and most rows that change lie far behind those: moving such a row costs one
// comparison with the last id held instead of a search through a full order.
//
// The ids held are a prefix of the members in order; every member not held comes after the
// last one held. size() counts every member. The prefix is filled to a cap of about twice
// what was last asked for, so that rows leaving it seldom leave it short; a reader that needs
// more than it holds refills it by one pass over all ids. A prefix that holds every member
// (the cap is above their number) is a full order and stays one.
//
// Members enter and leave under the order `before` as for OrderedIds (a strict total order
// with a monotone 64-bit key), and leave under the order they entered by.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "state/ordered_ids.hpp"
#include "state/row_table.hpp"

namespace scanner {

class TopIds {
 public:
  // Every member.
  std::size_t size() const { return members_; }
  // The members held, the first ones in order.
  const OrderedIds& held() const { return top_; }
  // Whether the first `want` positions (or every member, if fewer) are held.
  bool ready(std::size_t want) const { return complete_ || top_.size() >= want; }

  // No member; the next members entered are all held until the next refill.
  void clear() {
    top_.clear();
    members_ = 0;
    cap_ = std::numeric_limits<std::size_t>::max();
    complete_ = true;
  }

  template <class Before>
  void erase(RowId id, const Before& before) {
    --members_;
    top_.erase(id, before);  // not held: nothing to do
  }

  template <class Before>
  void insert(RowId id, const Before& before) {
    ++members_;
    if (!complete_ && (top_.empty() || before(top_.last(), id))) return;  // behind the prefix
    top_.insert(id, before);
    if (top_.size() > cap_) {
      top_.erase(top_.last(), before);
      complete_ = false;
    }
  }

  // Makes the members the ids below n for which is_member(id) holds, and holds the first of
  // them in order: at least `want`, if there are as many.
  template <class IsMember, class Before>
  void refill(std::size_t want, std::size_t n, IsMember is_member, const Before& before) {
    constexpr std::size_t SLACK = 64;
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    cap_ = want > (most - SLACK) / 2 ? most : 2 * want + SLACK;
    // Sorting (key, id) pairs reads each id's key once instead of at every comparison.
    std::vector<std::pair<std::uint64_t, RowId>> keyed;
    for (RowId id = 0; id < n; ++id)
      if (is_member(id)) keyed.emplace_back(before.key(id), id);
    members_ = keyed.size();
    const auto by_order = [&before](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : before(a.second, b.second);
    };
    complete_ = keyed.size() <= cap_;
    if (!complete_) {
      std::nth_element(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(cap_), keyed.end(),
                       by_order);
      keyed.resize(cap_);
    }
    std::sort(keyed.begin(), keyed.end(), by_order);
    std::vector<RowId> ids;
    ids.reserve(keyed.size());
    for (const auto& [key, id] : keyed) ids.push_back(id);
    top_.assign_sorted(ids, before);
  }

 private:
  OrderedIds top_;
  std::size_t members_ = 0;
  std::size_t cap_ = std::numeric_limits<std::size_t>::max();
  bool complete_ = true;  // every member is held
};

}  // namespace scanner
