// scanner-sim's generated-mode fault options and its script checks, seen through the feed
// client and the program's exit status.

#include <gtest/gtest.h>

#include "feed/ws_feed_fixture.hpp"

namespace {

using namespace test_support;
using namespace std::chrono_literals;

// Runs scanner-sim with tables of arguments and judges it from outside. The first test starts a
// new server and feed client for each case, waits for the 30-row snapshot and then watches whether
// the connection drops. The second connects no client: exit status 2 and the error text are the
// verdict on bad input, and a reported port is the verdict on a good script.
TEST(WsSim, FaultOptionsAsTheFeedSeesThem) {
  struct Case {
    std::vector<std::string> args;
    bool connection_ends;  // else it stays up with updates flowing
  };
  // Several cases differ by one option that turns the outcome: invalid UTF-8 ends a text
  // connection but not a binary one, an oversize message of 1000 bytes is let through, and three
  // updates end the connection only with --script-end close.
  const Case cases[] = {
      {{"--binary"}, false},
      {{"--binary", "--invalid-utf8-after", "2"}, false},
      {{"--invalid-utf8-after", "2"}, true},
      {{"--close-after", "2", "--close-reason", "bye"}, true},
      {{"--close-after", "2"}, true},
      {{"--drop-after", "2"}, true},
      {{"--oversize-after", "2"}, true},
      {{"--oversize-after", "2", "--oversize-bytes", "1000"}, false},
      {{"--updates", "3", "--script-end", "close"}, true},
      {{"--updates", "3"}, false},
      {{"--violation-after", "2"}, true},
      {{"--violation-after", "2", "--violation", "long-control", "--hold-tcp"}, true},
      {{"--close-after", "2", "--hold-tcp"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--symbols", "30", "--rate", "100", "--rows-per-update", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    Server sim(sim_args(args));
    FeedTask feed(ws_url(sim.port("ws")));

    // The snapshot comes first in every case and is applied whole.
    ASSERT_TRUE(wait_until([&] { return feed.row_count() == 30; }, 10s)) << name;
    // Both branches wait for a drop. A case that ends returns as soon as it is seen, while one
    // that stays up has to use its whole 1.5 s.
    if (c.connection_ends) {
      EXPECT_TRUE(wait_until([&] { return !feed.connected(); }, 10s)) << name;
    } else {
      EXPECT_FALSE(wait_until([&] { return !feed.connected(); }, 1500ms)) << name;
    }
  }
}

TEST(WsSim, BadScriptsAreUsageErrors) {
  // The ping payload of 126 bytes is one more than a WebSocket control frame may carry.
  const std::string bad_lines[] = {"#!sleep soon",        "#!hex abc",
                                   "#!binhex zz",         "#!nope x",
                                   "#!drop now",          "#!stall 1",
                                   "#!oversize",          "#!ping " + std::string(126, 'p'),
                                   "#!violation",         "#!violation unmasked x",
                                   "#!rawframe 8",        "#!holdtcp now",
                                   "#!oversize 100 0",    "#!oversize 100 101",
                                   "#!oversize 100 2 A B"};
  for (const auto& line : bad_lines) {
    const ScriptFile script("bad", {R"({"type":"ping"})", line});
    ChildProcess sim(sim_args({"--script", script.path()}));
    const auto status = sim.wait_exit(10s);
    // No status means that the sim was still running after 10 s, so it had accepted the line.
    ASSERT_TRUE(status) << line;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << line;
  }
  // The message names what is wrong and where, compiler-style, so a long script can be fixed.
  const ScriptFile third("third", {R"({"type":"ping"})", "", "#!nope x"});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--script", third.path()}, third.path() + ":3: unknown directive \"#!nope\""},
      {{"--quic-port", "0"}, "--quic-port needs --cert and --key"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(sim_args(c.args));
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.out.find("scanner-sim: " + c.message + "\n"), std::string::npos) << r.out;
  }
  const ScriptFile good("good",
                        {R"({"type":"ping"})", "#!sleep 5", "#!hex 7b7d", "#!close", "#!violation rsv x",
                         "#!rawframe 8100", "#!holdtcp", "#!oversize 100 2 A", "#!stall"});
  // The counterpart to the bad lines: the sim must take this script and get as far as reporting a
  // port.
  Server sim(sim_args({"--script", good.path()}));
  EXPECT_GT(sim.port("ws"), 0);
}

}  // namespace
