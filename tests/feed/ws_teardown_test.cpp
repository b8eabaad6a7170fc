// Servers that break the protocol or keep TCP open after a Close: the connection ends for the
// feed cycle at once, the client closes the socket itself within the teardown bound, and the
// reconnect wait is counted from there. What arrived before the fault stays; nothing after it
// is applied.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

#include "feed/ws_feed_fixture.hpp"

namespace {

using namespace test_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Case {
  std::string name;
  std::string fault;  // script line(s) between the last good message and the one never applied
  bool hold_tcp;      // the sim never closes TCP itself
  bool secure = false;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// One feed's status transitions around the fault.
struct Watch {
  std::optional<Clock::time_point> down;  // first connected -> false after the data
  std::optional<Clock::time_point> up_again;
  std::size_t rows_at_down = 0;
  bool b_at_down = false;
  std::size_t most_rows = 0;  // a message after the fault would add a third row
};

// Each fault is a test of its own, so that the cases run beside each other; the bounds below
// leave room for a loaded machine.
class WsTeardown : public ::testing::TestWithParam<Case> {};

// A function, not a static table: the generator is read when the tests are registered, after
// every static the fixture uses is ready.
std::vector<Case> ending_faults() {
  return {
      {"close-held", "#!close bye", true},
      {"close-held-tls", "#!close bye", true, true},
      {"masked-held", "#!violation masked " + message("update", {row("MASKED")}), true},
      {"rsv-held-tls", "#!violation rsv " + message("update", {row("RSV")}), true, true},
      {"rsv-held", "#!violation rsv " + message("update", {row("RSV")}), true},
      {"opcode-held", "#!violation opcode " + message("update", {row("OP")}), true},
      {"long-control-held", "#!violation long-control", true},
      {"bad-utf8-held", "#!hex 7bff7d", true},
      {"oversize-header-held", "#!rawframe 817f0000000004000001", true},
      // Headers announcing 16 MiB and a byte, with no payload of their own: the frame is refused
      // from its header alone. Binary, so that the bytes after the header would pass as payload
      // (a text payload would fail its UTF-8 check on them). A whole frame, then the
      // continuation of "hello".
      {"frame-header-held", "#!rawframe 827f0000000001000001", true},
      {"frame-header-held-tls", "#!rawframe 827f0000000001000001", true, true},
      {"continuation-header-held", "#!rawframe 020568656c6c6f007f0000000001000001", true},
      // Sanity: with a sim that answers the Close and closes TCP, the same path ends too.
      {"masked-answered", "#!violation masked x", false},
      {"close-answered", "#!close bye", false},
  };
}

TEST_P(WsTeardown, DisconnectsAtOnceAndReconnectsFiveSecondsAfterTheTeardown) {
  const Case& c = GetParam();
  std::vector<std::string> lines = {message("snapshot", {row("A")}), message("update", {row("B")})};
  if (c.hold_tcp) lines.insert(lines.begin(), "#!holdtcp");
  // Every connection plays the script again: the pause keeps the next one up long enough to
  // be seen, and puts the fault well after the data.
  lines.push_back("#!sleep 1000");
  lines.push_back(c.fault);
  lines.push_back(message("update", {row("AFTER")}));
  const ScriptFile script("teardown-" + c.name, lines);
  std::vector<std::string> args = {"--script", script.path()};
  if (c.secure) args.insert(args.end(), {"--cert", CERTS + "/server.pem", "--key", CERTS + "/server.key"});
  Server sim(sim_args(args));
  const int port = sim.port(c.secure ? "wss" : "ws");
  FeedTask feed(c.secure ? "wss://localhost:" + std::to_string(port) + "/" : ws_url(port));
  Watch w;
  bool seen_b = false;
  const auto deadline = Clock::now() + 20s;
  while (!w.up_again && Clock::now() < deadline) {
    const bool connected = feed.connected();
    seen_b = seen_b || feed.has_row("B");
    w.most_rows = std::max(w.most_rows, feed.row_count());
    if (!w.down && seen_b && !connected) {
      w.down = Clock::now();
      w.rows_at_down = feed.row_count();
      w.b_at_down = feed.has_row("B");
    }
    if (w.down && connected) w.up_again = Clock::now();
    std::this_thread::sleep_for(2ms);
  }

  ASSERT_TRUE(w.down) << "never disconnected";
  ASSERT_TRUE(w.up_again) << "never reconnected";
  const double gap = std::chrono::duration<double>(*w.up_again - *w.down).count();
  if (c.hold_tcp) {
    // Status false at the decision, then the full bound (0.75 s: the sim never closes),
    // then the 5 s wait; a status that waited for the teardown would give 5 s at most.
    EXPECT_GT(gap, 5.35) << "the status waited for the teardown";
  } else {
    EXPECT_GT(gap, 4.8);
  }
  EXPECT_LT(gap, 7.5) << "the teardown was not bounded";
  EXPECT_TRUE(w.b_at_down && w.rows_at_down == 2) << "rows lost at the disconnect";
  EXPECT_EQ(w.most_rows, 2u) << "a message after the fault was applied";
}

INSTANTIATE_TEST_SUITE_P(EveryEndingFault, WsTeardown, ::testing::ValuesIn(ending_faults()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
