// Applying feed texts to the shared state, through apply_ws_message only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "state/app.hpp"

using namespace scanner;

namespace {

// The extra text goes in just before the closing brace, so it has to start with its own comma;
// left empty, the row carries no chg or name.
std::string row(const std::string& sym, double last, const std::string& extra = "") {
  return "{\"sym\":\"" + sym + "\",\"last\":" + std::to_string(last) +
         ",\"vol\":1,\"hod\":1,\"hodc\":0,\"dvol\":1,\"tc\":1,\"vpm\":1" + extra + "}";
}
std::string snapshot(const std::vector<std::string>& rows) {
  std::string s = "{\"type\":\"snapshot\",\"symbols\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) s += (i ? "," : "") + rows[i];
  return s + "]}";
}
std::string update(const std::vector<std::string>& rows) {
  std::string s = snapshot(rows);
  // The opening brace, the type key, the colon and a quote take characters 0 to 8, so the 8
  // letters of snapshot start at offset 9.
  return s.replace(9, 8, "update");
}
std::string afterhours(const std::vector<std::string>& syms) {
  std::string s = "{\"type\":\"afterhours\",\"symbols\":[";
  // The parentheses make the object a std::string first; without them the separator would be added
  // to another plain literal, which does not compile.
  for (std::size_t i = 0; i < syms.size(); ++i)
    s += (i ? "," : "") +
         ("{\"sym\":\"" + syms[i] + "\",\"last\":1,\"prev\":1,\"chg\":1,\"vol\":1,\"dvol\":1}");
  return s + "]}";
}

// Each test gets its own state with a limit of 50 rows. syms() sorts the symbols, so expectations
// do not depend on the table's iteration order, and along the way checks that each row is stored
// under its own symbol.
class ApplyTest : public ::testing::Test {
 protected:
  SharedApp shared = make_shared_app(50);
  App& app() { return shared->app; }
  std::vector<std::string> syms() {
    std::vector<std::string> out;
    for (const auto& [k, v] : app().rows) {
      EXPECT_EQ(k, v.sym);
      out.push_back(k);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(ApplyTest, NewStateIsEmptyWithTheRowLimit) {
  EXPECT_TRUE(app().rows.empty());
  EXPECT_TRUE(app().ah_rows.empty());
  EXPECT_FALSE(app().connected);
  EXPECT_EQ(app().active_tab, 0u);
  EXPECT_EQ(app().scroll, 0u);
  EXPECT_EQ(app().max_rows, 50u);
  EXPECT_EQ(make_shared_app(0)->app.max_rows, 0u);
}

// X comes twice in the second snapshot: the later row, with last 2 and chg 3, is the one kept. A
// snapshot without rows empties the table.
TEST_F(ApplyTest, SnapshotReplacesAllRowsAndTheLaterDuplicateWins) {
  apply_ws_message(shared, snapshot({row("A", 1), row("B", 1), row("C", 1), row("D", 1), row("E", 1)}));
  apply_ws_message(shared, snapshot({row("X", 1), row("Y", 1), row("X", 2, R"(,"chg":3)")}));
  EXPECT_EQ(syms(), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(app().rows.at("X").last, 2);
  EXPECT_EQ(app().rows.at("X").chg, 3);
  apply_ws_message(shared, snapshot({}));
  EXPECT_TRUE(app().rows.empty());
}

TEST_F(ApplyTest, UpdateAddsOrReplacesWholeRows) {
  apply_ws_message(shared, snapshot({row("A", 1, R"(,"chg":5,"name":"Alpha")"), row("B", 1)}));
  apply_ws_message(shared, update({row("A", 2), row("C", 3)}));
  EXPECT_EQ(syms(), (std::vector<std::string>{"A", "B", "C"}));
  const SymbolRow& a = app().rows.at("A");
  EXPECT_EQ(a.last, 2);
  EXPECT_FALSE(a.chg.has_value()) << "no merging: an update without chg leaves none";
  EXPECT_FALSE(a.name.has_value());
}

TEST_F(ApplyTest, EachMessageChangesOnlyItsOwnData) {
  apply_ws_message(shared, afterhours({"Z", "Y", "X"}));
  apply_ws_message(shared, snapshot({row("A", 1)}));
  ASSERT_EQ(app().ah_rows.size(), 3u);
  EXPECT_EQ(app().ah_rows[0].sym, "Z");  // received order
  EXPECT_EQ(app().ah_rows[2].sym, "X");
  // An afterhours text replaces the whole list, so an empty one clears Z, Y and X while row A
  // stays.
  apply_ws_message(shared, afterhours({}));
  EXPECT_TRUE(app().ah_rows.empty());
  EXPECT_EQ(syms(), (std::vector<std::string>{"A"}));
}

TEST_F(ApplyTest, PingsAndBadTextsChangeNothingAndTakeNoLock) {
  apply_ws_message(shared, snapshot({row("A", 1)}));
  app().scroll = 7;
  app().connected = true;
  // With the lock held elsewhere, a text that takes the lock would block this thread.
  std::unique_lock held(shared->mutex);
  // The last text is a complete empty snapshot followed by a stray x; had it been applied, A would
  // be gone at the check below.
  auto feed = std::async(std::launch::async, [&] {
    for (const char* t : {R"({"type":"ping"})", "", "garbage", R"({"type":"snapshot","symbols":[{}]})",
                          R"({"type":"snapshot","symbols":[]} x)"})
      apply_ws_message(shared, t);
  });
  // The wait has a limit so that a worker stuck on the mutex shows as a failure instead of hanging
  // the test. Unlocking before the second wait lets such a worker finish.
  const bool finished = feed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  held.unlock();
  feed.wait();
  EXPECT_TRUE(finished) << "a ping or an undecodable text waited for the lock";
  EXPECT_EQ(syms(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(app().scroll, 7u);
  EXPECT_TRUE(app().connected);
}

TEST_F(ApplyTest, MessagesLeaveTheViewAndConnectionAlone) {
  app().active_tab = 3;
  app().scroll = 12;
  app().search_query = "ab";
  app().search_active = true;
  set_connected(shared, true);
  apply_ws_message(shared, snapshot({row("A", 1)}));
  apply_ws_message(shared, update({row("B", 1)}));
  apply_ws_message(shared, afterhours({"C"}));
  EXPECT_EQ(app().active_tab, 3u);
  EXPECT_EQ(app().scroll, 12u);
  EXPECT_EQ(app().search_query, "ab");
  EXPECT_TRUE(app().search_active);
  EXPECT_TRUE(app().connected);
  set_connected(shared, false);
  EXPECT_EQ(syms(), (std::vector<std::string>{"A", "B"})) << "rows stay after a disconnect";
  EXPECT_EQ(app().ah_rows.size(), 1u);
}

namespace {

// The program gives a large board's sorting temporaries back after the frame that built its
// indexes, so the read that folds a snapshot must say how many rows it built them for, once;
// updates folded row by row build nothing afresh.
TEST_F(ApplyTest, FoldReportsTheRowsItBuiltIndexesAfreshFor) {
  struct Step {
    std::string text;
    std::size_t rebuilt;
  };
  // All steps run on one state. The second snapshot replaces A to D, so it counts 1 row, not 5;
  // the afterhours text touches no symbol rows and counts 0.
  const std::vector<Step> steps = {
      {snapshot({row("A", 1), row("B", 2), row("C", 3)}), 3},
      {update({row("D", 4)}), 0},
      {snapshot({row("E", 1)}), 1},
      {afterhours({"F"}), 0},
  };
  for (const Step& step : steps) {
    apply_ws_message(shared, step.text);
    // Taken only after apply_ws_message, which locks the same mutex itself, and released at the
    // end of each pass so the next text can be applied.
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(app().take_rebuilt_rows(), 0u) << "before any read: " << step.text;
    app().fold_written_rows();
    EXPECT_EQ(app().take_rebuilt_rows(), step.rebuilt) << step.text;
    EXPECT_EQ(app().take_rebuilt_rows(), 0u) << "taken once: " << step.text;
  }
}

}  // namespace
