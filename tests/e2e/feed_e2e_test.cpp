// The real client in tmux following the feed: a row update, the sim going away, the
// reconnect.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "scripts.hpp"

namespace e2e {
namespace {

using std::chrono::milliseconds;

bool connected(const Screen& s) {
  return contains(s, "● Connected  │  5 symbols");
}
bool disconnected(const Screen& s) {
  return contains(s, "● Disconnected  │  5 symbols");
}

TEST(ClientFeed, UpdateShowsWithinASecond) {
  const std::string update =
      R"({"type":"update","symbols":[{"sym":"NVDA","last":900.5,"chg":3.2,"vol":52000000,"hod":900.5,"hodc":10,"dvol":420000000,"tc":90000,"vpm":120000}]})";
  Sim sim(SNAPSHOT + "\n#!sleep 2000\n" + update + "\n");
  Tmux tmux(client_command(sim.url()));
  auto [screen, ok] = tmux.wait_for(connected);
  ASSERT_TRUE(ok) << joined(screen);
  // The snapshot went out at most one frame and one wait before this point, and the update
  // two seconds after the snapshot.
  const auto seen_snapshot = Clock::now();
  EXPECT_FALSE(contains(screen, "900.50"));
  std::tie(screen, ok) =
      tmux.wait_for([](const Screen& s) { return contains(s, "│ NVDA     900.50"); }, milliseconds(4000));
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - seen_snapshot);
  ASSERT_TRUE(ok) << joined(screen);
  EXPECT_LT(elapsed.count(), 2000 + 1000) << "the update took " << elapsed.count() - 2000 << " ms too long";
  EXPECT_TRUE(contains(screen, "Top: NVDA 10x")) << joined(screen);
}

TEST(ClientFeed, DisconnectedWhenTheSimClosesAndConnectedAfterTheReconnect) {
  Sim sim(SNAPSHOT + "\n#!sleep 1500\n#!close\n");
  Tmux tmux(client_command(sim.url()));
  auto [screen, ok] = tmux.wait_for(connected);
  ASSERT_TRUE(ok) << joined(screen);
  std::tie(screen, ok) = tmux.wait_for(disconnected, milliseconds(4000));
  ASSERT_TRUE(ok) << joined(screen);
  const auto lost = Clock::now();
  // The rows received before stay on the screen while the feed is down.
  EXPECT_TRUE(contains(screen, "│ NVDA     812.40")) << joined(screen);
  std::tie(screen, ok) = tmux.wait_for(connected, milliseconds(10000));
  ASSERT_TRUE(ok) << joined(screen);
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - lost).count();
  EXPECT_GT(waited, 4000) << "reconnected without the 5 second wait";
  EXPECT_LT(waited, 8000);
}

TEST(ClientFeed, NoServerKeepsTheLoopRunning) {
  // A port nobody listens on: the loop keeps drawing and the keys keep working.
  Tmux tmux(client_command("ws://127.0.0.1:9/ws"));
  auto [screen, ok] =
      tmux.wait_for([](const Screen& s) { return contains(s, "● Disconnected  │  0 symbols"); });
  ASSERT_TRUE(ok) << joined(screen);
  tmux.send("9", true);
  std::tie(screen, ok) =
      tmux.wait_for([](const Screen& s) { return contains(s, "│ Sym     Last     Chg%     Prev"); });
  EXPECT_TRUE(ok) << joined(screen);
  tmux.send("q", true);
  std::tie(screen, ok) = tmux.wait_for([](const Screen& s) { return contains(s, "EXIT:0"); });
  EXPECT_TRUE(ok) << joined(screen);
}

}  // namespace
}  // namespace e2e
