// The runs of stream ids that stand in for streams reset before they opened: a flood in any
// order must cost one entry per gap, never one per stream, and each run is taken whole.

#include "quic/id_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

using scanner::quic::IdRuns;

std::vector<std::int64_t> ids(std::int64_t first, int count) {
  std::vector<std::int64_t> out(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = first + 4 * i;
  return out;
}

TEST(IdRuns, ConsecutiveIdsInAnyOrderMakeOneRun) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> order;
  };
  std::vector<std::int64_t> shuffled = ids(7, 1000);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  std::vector<std::int64_t> backwards = ids(7, 1000);
  std::reverse(backwards.begin(), backwards.end());
  std::vector<std::int64_t> repeated = ids(7, 1000);
  repeated.insert(repeated.end(), repeated.begin(), repeated.begin() + 10);
  const Case cases[] = {
      {"in order", ids(7, 1000)},
      {"backwards", backwards},
      {"shuffled", shuffled},
      {"with repeats", repeated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdRuns runs(4);
    for (auto id : c.order) runs.insert(id);
    EXPECT_EQ(runs.runs(), 1u);
    EXPECT_TRUE(runs.contains(7));
    EXPECT_TRUE(runs.contains(7 + 4 * 999));
    EXPECT_FALSE(runs.contains(3));
    EXPECT_FALSE(runs.contains(7 + 4 * 1000));
    EXPECT_EQ(runs.take_run_at(11), 0u);  // not the start of a run
    EXPECT_EQ(runs.take_run_at(7), 1000u);
    EXPECT_EQ(runs.runs(), 0u);
  }
}

TEST(IdRuns, GapsSplitRunsAndFillingAGapJoinsThem) {
  IdRuns runs(4);
  for (auto id : ids(3, 5)) runs.insert(id);   // 3 .. 19
  for (auto id : ids(27, 5)) runs.insert(id);  // 27 .. 43, with 23 missing
  EXPECT_EQ(runs.runs(), 2u);
  EXPECT_FALSE(runs.contains(23));
  runs.insert(23);
  EXPECT_EQ(runs.runs(), 1u);
  EXPECT_EQ(runs.take_run_at(3), 11u);
}

}  // namespace
