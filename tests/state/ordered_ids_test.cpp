#include "state/ordered_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "state/by_number.hpp"
#include "state/sort_keys.hpp"

namespace scanner {
namespace {

using test_orders::ByNumber;

// An order by distinct texts, either way; its key is the texts' first eight bytes.
struct ByText {
  const std::vector<std::string>* texts;
  bool ascending;
  std::uint64_t key(RowId id) const {
    const std::uint64_t k = sort_keys::prefix_key((*texts)[id]);
    return ascending ? k : ~k;
  }
  bool operator()(RowId a, RowId b) const {
    const std::string& ta = (*texts)[a];
    const std::string& tb = (*texts)[b];
    return ascending ? ta < tb : tb < ta;
  }
};

void expect_same(const OrderedIds& ids, const std::vector<RowId>& want, std::size_t step) {
  std::vector<RowId> got;
  ids.for_each([&](RowId id) { got.push_back(id); });
  ASSERT_EQ(got, want) << "after step " << step;
  ASSERT_EQ(ids.size(), want.size());
  for (std::size_t pos = 0; pos < want.size(); pos += 7) ASSERT_EQ(ids.at(pos), want[pos]) << "at " << pos;
  std::vector<RowId> window;
  const std::size_t first = want.size() / 3;
  ids.for_each_in(first, first + 2 * OrderedIds::BLOCK_MAX, [&](RowId id) { window.push_back(id); });
  const std::size_t last = std::min(want.size(), first + 2 * OrderedIds::BLOCK_MAX);
  ASSERT_EQ(window, std::vector<RowId>(want.begin() + static_cast<std::ptrdiff_t>(first),
                                       want.begin() + static_cast<std::ptrdiff_t>(last)));
}

// Random insertions and erasures (of held and absent ids) against a sorted vector, with enough
// ids for many blocks to split and merge, and a refill from sorted ids halfway. Every id's key
// stays fixed, as the order requires; ties of keys span blocks, so finding a block must fall
// back to the order wherever the cached key of a block's last id equals the id's key.
template <class Before>
void run_against_sorted_vector(const Before& before, std::size_t id_count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<RowId> want;
  std::vector<bool> held(id_count, false);
  for (RowId id = 0; id < id_count; ++id)
    if (rng() % 2 == 0) want.push_back(id), held[id] = true;
  std::sort(want.begin(), want.end(), before);
  OrderedIds ids;
  ids.assign_sorted(want, before);
  expect_same(ids, want, 0);
  const std::size_t steps = id_count * 12;
  bool grow = true;
  for (std::size_t step = 1; step <= steps; ++step) {
    // Phases that fill the list nearly and empty it nearly, so that blocks split, shrink and
    // merge with their neighbours, and empty.
    if (want.size() > id_count * 85 / 100) grow = false;
    if (want.size() < id_count / 10) grow = true;
    const auto id = static_cast<RowId>(rng() % id_count);
    const bool add = (rng() % 16 != 0) == grow;
    if (add) {
      if (!held[id]) {
        ids.insert(id, before);
        want.insert(std::lower_bound(want.begin(), want.end(), id, before), id);
        held[id] = true;
      }
    } else {
      ASSERT_EQ(ids.erase(id, before), held[id]) << "erase " << id << " at step " << step;
      if (held[id]) want.erase(std::lower_bound(want.begin(), want.end(), id, before));
      held[id] = false;
    }
    if (step == steps / 2) ids.assign_sorted(want, before);
    if (step % 16 == 0 || step == steps / 2) expect_same(ids, want, step);
  }
  expect_same(ids, want, steps);
  ids.clear();
  EXPECT_TRUE(ids.empty());
  for (RowId id : want) ids.insert(id, before);
  expect_same(ids, want, steps + 1);
}

TEST(OrderedIds, MatchesASortedVectorForNumbersWithManyTies) {
  const std::size_t n = 12 * OrderedIds::BLOCK_MAX;
  std::mt19937 rng(7);
  for (const std::uint64_t distinct :
       {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{n / 8}, ~std::uint64_t{0}}) {
    std::vector<std::uint64_t> numbers(n);
    for (auto& k : numbers)
      k = distinct == ~std::uint64_t{0} ? rng() * std::uint64_t{rng()} : rng() % distinct;
    SCOPED_TRACE("distinct keys " + std::to_string(distinct));
    run_against_sorted_vector(ByNumber{&numbers}, n, 11);
  }
}

TEST(OrderedIds, MatchesASortedVectorForTextsSharingTheirFirstEightBytes) {
  const std::size_t n = 12 * OrderedIds::BLOCK_MAX;
  std::mt19937 rng(3);
  // Texts whose keys mostly tie: a long shared head, a shorter one that zero-pads like a
  // trailing NUL, bytes above 0x7f (std::string orders them after ASCII), and the empty text.
  const std::vector<std::string> heads = {"SHAREDPX",  "SHARED", std::string("SHARED\0", 7),
                                          "\xC3\xA9T", "",       "Z"};
  std::set<std::string> seen;
  std::vector<std::string> texts;
  while (texts.size() < n) {
    std::string t = heads[rng() % heads.size()];
    for (std::size_t i = rng() % 7; i > 0; --i) t += static_cast<char>("A\0\x80Z"[rng() % 4]);
    if (seen.insert(t).second) texts.push_back(t);
  }
  for (const bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "descending");
    run_against_sorted_vector(ByText{&texts, ascending}, n, 5);
  }
}

}  // namespace
}  // namespace scanner
