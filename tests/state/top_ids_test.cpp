#include "state/top_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "state/by_number.hpp"

namespace scanner {
namespace {

using test_orders::ByNumber;

std::vector<RowId> held_ids(const TopIds& top) {
  std::vector<RowId> got;
  top.held().for_each([&](RowId id) { got.push_back(id); });
  return got;
}

// Members change their numbers (a few values, so keys tie everywhere) and come and go, as rows
// do; a reader asks for the first `want` now and then, refilling when they are not held. The
// ids held must always be exactly the first members in order, and as many as asked for.
TEST(TopIds, HoldsExactlyTheFirstMembersWhileMembersMove) {
  for (const std::size_t want : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{40}}) {
    SCOPED_TRACE("want " + std::to_string(want));
    constexpr std::size_t IDS = 600;
    std::mt19937 rng(static_cast<std::uint32_t>(want) + 1);
    std::vector<std::uint64_t> numbers(IDS);
    std::vector<bool> member(IDS);
    const ByNumber before{&numbers};
    for (RowId id = 0; id < IDS; ++id) numbers[id] = rng() % 20, member[id] = rng() % 3 != 0;
    const auto is_member = [&](RowId id) { return static_cast<bool>(member[id]); };
    TopIds top;
    top.refill(want, IDS, is_member, before);
    for (int step = 0; step < 6000; ++step) {
      const auto id = static_cast<RowId>(rng() % IDS);
      if (member[id]) top.erase(id, before);
      // Mostly towards the front, so that the ids held leave and the prefix runs short.
      numbers[id] = rng() % 4 == 0 ? rng() % 3 : rng() % 20;
      member[id] = rng() % 3 != 0;
      if (member[id]) top.insert(id, before);

      std::vector<RowId> order;
      for (RowId i = 0; i < IDS; ++i)
        if (member[i]) order.push_back(i);
      std::sort(order.begin(), order.end(), before);
      ASSERT_EQ(top.size(), order.size()) << "step " << step;
      const std::vector<RowId> got = held_ids(top);
      ASSERT_LE(got.size(), order.size());
      ASSERT_TRUE(std::equal(got.begin(), got.end(), order.begin())) << "step " << step;
      if (step % 50 == 0 || !top.ready(want)) {
        if (!top.ready(want)) top.refill(want, IDS, is_member, before);
        ASSERT_GE(held_ids(top).size(), std::min(want, order.size())) << "step " << step;
      }
      if (HasFailure()) return;
    }
  }
}

// Held ids past the cap are let go from the end; a cleared list holds whatever enters.
TEST(TopIds, KeepsWithinItsCapAndHoldsAllAfterAClear) {
  std::vector<std::uint64_t> numbers(1000);
  for (RowId id = 0; id < numbers.size(); ++id) numbers[id] = 1000 - id;
  const ByNumber before{&numbers};
  TopIds top;
  top.refill(
      1, 1000, [](RowId id) { return id < 100; }, before);
  ASSERT_TRUE(top.ready(1));
  const std::size_t cap = held_ids(top).size();
  EXPECT_LT(cap, 100u);
  EXPECT_EQ(top.size(), 100u);
  for (RowId id = 100; id < 300; ++id) top.insert(id, before);  // each before every id held
  EXPECT_EQ(top.size(), 300u);
  std::vector<RowId> want;
  for (RowId id = 299; want.size() < cap; --id) want.push_back(id);
  EXPECT_EQ(held_ids(top), want);

  top.clear();
  for (RowId id = 0; id < 500; ++id) top.insert(id, before);
  EXPECT_EQ(held_ids(top).size(), 500u);
  EXPECT_TRUE(top.ready(500));
}

}  // namespace
}  // namespace scanner
