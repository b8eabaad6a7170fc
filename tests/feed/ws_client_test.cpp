// The WebSocket feed task against scanner-sim: what reaches the state, and the feed cycle; and
// against the Python peer where a test times what the server sent.

#include <gtest/gtest.h>
#include <simdjson.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#include "base/wire.hpp"
#include "feed/ws_feed_fixture.hpp"

namespace {

using namespace test_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The time in a line the Python peer logged: its "t", seconds of CLOCK_MONOTONIC, which is
// what steady_clock reads.
Clock::time_point sent_at(const std::string& line) {
  simdjson::dom::parser parser;
  const double seconds = parser.parse(line)["t"].get_double();
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

TEST(WsFeed, AppliesScriptedMessagesOfEveryKind) {
  const ScriptFile script(
      "kinds",
      {message("snapshot", {row("A"), row("B")}), message("update", {row("B", 2.25), row("C")}),
       R"({"type":"afterhours","symbols":[{"sym":"AH1","last":2,"prev":1,"chg":100,"vol":5,"dvol":10},)"
       R"({"sym":"AH2","name":null,"last":1,"prev":2,"chg":-50,"vol":5,"dvol":5}]})",
       "#!binary " + message("update", {row("BIN")}),
       // Not UTF-8 in a binary message: skipped, and the connection goes on.
       "#!binhex c328ff7b7d", "not a feed text", R"({"type":"ping"})", message("update", {row("LAST")})});
  Server sim(sim_args({"--script", script.path()}));
  FeedTask feed(ws_url(sim.port("ws")));

  ASSERT_TRUE(wait_until([&] { return feed.has_row("LAST"); }, 10s));
  EXPECT_TRUE(feed.connected());
  feed.read([](const scanner::App& app) {
    std::vector<std::string> syms;
    for (const auto& [sym, r] : app.rows) syms.push_back(sym);
    std::sort(syms.begin(), syms.end());
    EXPECT_EQ(syms, (std::vector<std::string>{"A", "B", "BIN", "C", "LAST"}));
    EXPECT_EQ(app.rows.at("B").last, 2.25);
    ASSERT_EQ(app.ah_rows.size(), 2u);
    EXPECT_EQ(app.ah_rows[0].sym, "AH1");
    EXPECT_EQ(app.ah_rows[1].sym, "AH2");
    EXPECT_FALSE(app.ah_rows[1].name.has_value());
  });
}

TEST(WsFeed, GeneratedMarketDecodesWholeAndKeepsMoving) {
  Server sim(sim_args({"--symbols", "400", "--rate", "50", "--afterhours-every", "0.5"}));
  FeedTask feed(ws_url(sim.port("ws")));

  // One row the decoder rejected would have dropped the whole snapshot.
  ASSERT_TRUE(wait_until([&] { return feed.row_count() == 400; }, 10s));
  const auto volume = [&] {
    return feed.read([](const scanner::App& app) {
      return std::accumulate(app.rows.begin(), app.rows.end(), std::int64_t{0},
                             [](std::int64_t sum, const auto& entry) { return sum + entry.second.vol; });
    });
  };
  const std::int64_t before = volume();
  EXPECT_TRUE(wait_until([&] { return volume() > before; }, 5s)) << "updates never arrived";
  feed.read([](const scanner::App& app) {
    EXPECT_GT(app.ah_rows.size(), 0u);
    std::size_t halted = 0, without_name = 0, with_everything = 0;
    for (const auto& [sym, r] : app.rows) {
      halted += r.last == 0;
      without_name += !r.name.has_value();
      with_everything += r.name && r.chg && r.rvol && r.float_ && r.gap && r.mcap && r.sector;
    }
    EXPECT_GT(halted, 0u);
    EXPECT_GT(without_name, 0u);
    EXPECT_GT(with_everything, 390u);
  });
}

TEST(WsFeed, CloseWithReasonDisconnectsAndReconnectsAfterFiveSeconds) {
  const ScriptFile script("close", {message("snapshot", {row("KEEP")}), "#!sleep 300", "#!close going away"});
  Server sim(sim_args({"--script", script.path()}));
  FeedTask feed(ws_url(sim.port("ws")));

  ASSERT_TRUE(wait_until([&] { return feed.connected(); }, 10s));
  ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, 5s));
  const auto down = Clock::now();
  // The last data stays while disconnected.
  EXPECT_TRUE(feed.has_row("KEEP"));
  ASSERT_TRUE(wait_until([&] { return feed.connected(); }, 12s));
  const double gap = seconds_between(down, Clock::now());
  EXPECT_GT(gap, 4.0);
  EXPECT_LT(gap, 8.0);
}

TEST(WsFeed, NoTimeLimitOnTheHandshakeOrBetweenMessages) {
  // A client with any time limit under 8 s would give up on both and could not connect to the
  // stalled server before 8 s plus its limit plus the 5 s delay.
  Server stalled(sim_args({"--symbols", "5", "--handshake-stall", "8000"}));
  const ScriptFile script("quiet",
                          {message("snapshot", {row("A")}), "#!sleep 8000", message("update", {row("B")})});
  Server quiet(sim_args({"--script", script.path()}));
  const auto start = Clock::now();
  FeedTask waiting(ws_url(stalled.port("ws")));
  FeedTask idle(ws_url(quiet.port("ws")));

  ASSERT_TRUE(wait_until([&] { return idle.has_row("A") && idle.connected(); }, 5s));
  bool idle_dropped = false;
  ASSERT_TRUE(wait_until(
      [&] {
        idle_dropped |= !idle.connected();
        return waiting.connected();
      },
      12s));
  const double connected_after = seconds_between(start, Clock::now());
  EXPECT_GT(connected_after, 7.5);
  EXPECT_LT(connected_after, 11.0);
  EXPECT_TRUE(wait_until([&] { return idle.has_row("B"); }, 3s));
  EXPECT_FALSE(idle_dropped || !idle.connected()) << "a quiet connection was dropped";
  EXPECT_TRUE(wait_until([&] { return waiting.row_count() == 5; }, 3s));
}

TEST(WsFeed, OversizedMessageEndsTheConnection) {
  constexpr std::size_t LIMIT = scanner::wire::WS_MESSAGE_LIMIT;
  // Frames of at most 16 MiB each, so that only the message limit can refuse.
  const ScriptFile script(
      "oversize", {message("snapshot", {row("A")}), "#!oversize " + std::to_string(LIMIT) + " 4",
                   message("update", {row("AFTER_LIMIT")}), "#!oversize " + std::to_string(LIMIT + 1) + " 5",
                   message("update", {row("AFTER_OVERSIZE")})});
  Server sim(sim_args({"--script", script.path()}));
  FeedTask feed(ws_url(sim.port("ws")));

  ASSERT_TRUE(wait_until([&] { return feed.has_row("AFTER_LIMIT"); }, 60s)) << "a message of exactly 64 MiB";
  ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, 60s));
  EXPECT_FALSE(feed.has_row("AFTER_OVERSIZE"));
}

// A frame may announce at most 16 MiB, whatever the message around it; over ws and wss.
TEST(WsFeed, FrameOverSixteenMiBEndsTheConnectionAndReconnects) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  static_assert(scanner::wire::WS_FRAME_LIMIT == 16 * MIB, "the cases below sit around the frame limit");
  const auto big = [](std::size_t size, int frames, const std::string& sym) {
    return "#!oversize " + std::to_string(size) + " " + std::to_string(frames) + " " + sym;
  };
  struct Case {
    std::string name;
    std::string big_message;  // carries a row named after the case
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"ONE_FRAME_AT_LIMIT", big(16 * MIB, 1, "ONE_FRAME_AT_LIMIT"), true},
      {"TWO_FRAMES_OF_TEN", big(20 * MIB, 2, "TWO_FRAMES_OF_TEN"), true},
      {"ONE_FRAME_OVER", big(16 * MIB + 1, 1, "ONE_FRAME_OVER"), false},
      // The second frame is the one too long: 16 MiB, then 16 MiB and a byte.
      {"SECOND_FRAME_OVER", big(32 * MIB + 1, 2, "SECOND_FRAME_OVER"), false},
  };
  for (const bool secure : {false, true}) {
    for (const auto& c : cases) {
      const std::string label = c.name + (secure ? " over wss" : " over ws");
      const ScriptFile script("frame-limit-" + c.name, {message("snapshot", {row("A")}), c.big_message,
                                                        message("update", {row("AFTER")})});
      Server sim(sim_args(
          {"--script", script.path(), "--cert", CERTS + "/server.pem", "--key", CERTS + "/server.key"}));
      FeedTask feed(secure ? "wss://localhost:" + std::to_string(sim.port("wss")) + "/"
                           : ws_url(sim.port("ws")));
      ASSERT_TRUE(wait_until([&] { return feed.has_row("A"); }, 10s)) << label;

      if (c.accepted) {
        bool dropped = false;
        EXPECT_TRUE(wait_until(
            [&] {
              dropped |= !feed.connected();
              return feed.has_row("AFTER");
            },
            60s))
            << label;
        EXPECT_TRUE(feed.has_row(c.name)) << label << ": the big message was not applied";
        EXPECT_FALSE(dropped) << label << ": the connection ended";
        continue;
      }
      bool applied = false;
      const auto watch = [&] {
        applied |= feed.has_row(c.name) || feed.has_row("AFTER");
        return applied;
      };
      ASSERT_TRUE(wait_until([&] { return watch() || !feed.connected(); }, 60s)) << label;
      const auto down = Clock::now();
      const int connections = feed.connections();
      EXPECT_TRUE(feed.has_row("A")) << label << ": rows lost at the disconnect";
      // The next connection meets the same frame at once, so it is counted, not watched.
      ASSERT_TRUE(wait_until([&] { return watch() || feed.connections() > connections; }, 20s))
          << label << ": no reconnect";
      const double gap = seconds_between(down, Clock::now());
      EXPECT_FALSE(applied) << label << ": the oversize frame or what followed it was applied";
      EXPECT_GT(gap, 4.5) << label;
      EXPECT_LT(gap, 10.0) << label;
    }
  }
}

// The main loop as the feed sees it: it tells when it next reads the App, every wait.
class LoopReads {
 public:
  enum class Kind { None, Live, Stopped };
  static constexpr auto WAIT = 100ms;
  LoopReads(Kind kind, scanner::SharedState& shared) {
    if (kind == Kind::None) return;
    shared.will_read({Clock::now() + WAIT, WAIT});
    if (kind == Kind::Stopped) return;
    thread_ = std::thread([this, &shared] {
      std::unique_lock lock(mutex_);
      while (!stop_) {
        const auto read = Clock::now() + WAIT;
        shared.will_read({read, WAIT});
        stopped_.wait_until(lock, read, [this] { return stop_; });
      }
    });
  }
  LoopReads(const LoopReads&) = delete;
  LoopReads& operator=(const LoopReads&) = delete;
  ~LoopReads() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// A steady stream lets reads gather (until just before the loop next reads, when it says so);
// a message after the stream pauses must still come at once, and none of the stream may be
// lost. Over ws and wss; with no loop, a loop that reads every 100 ms, and one that told once
// and then stopped (a frame or the terminal holds it up). The Python peer plays the stream and
// logs when it sent each lone message, on the clock that steady_clock reads here.
TEST(WsFeed, MessagesAfterASteadyStreamPausesStillArrive) {
  // A lone message is read as soon as it comes; a gather that held it would hold it up to a
  // loop wait or more. The rest is room for a loaded machine, far below the 300 ms pauses.
  constexpr auto AT_ONCE = LoopReads::WAIT + 300ms;
  const std::array<std::string, 2> lone = {"LONE0", "LONE1"};
  Server peer(peer_args({"--cert", CERTS + "/server.pem", "--key", CERTS + "/server.key"}));
  std::size_t peer_lines = 0;
  using Kind = LoopReads::Kind;
  for (const auto& [loop, loop_label] : {std::pair{Kind::None, "no loop"}, std::pair{Kind::Live, "a loop"},
                                         std::pair{Kind::Stopped, "a stopped loop"}}) {
    for (const bool secure : {false, true}) {
      const std::string label = std::string(secure ? "over wss, " : "over ws, ") + loop_label;
      FeedTask feed(secure ? "wss://localhost:" + std::to_string(peer.port("wss")) + "/steady"
                           : ws_url(peer.port("ws"), "/steady"));
      const LoopReads reads(loop, *feed.shared());
      // When each lone row was first in the state. The peer holds the connection open after
      // the last, so only the client can hold the lone ones back.
      std::array<std::optional<Clock::time_point>, 2> applied;
      const auto deadline = Clock::now() + 30s;
      while (!applied[1] && Clock::now() < deadline) {
        for (std::size_t n = 0; n < lone.size(); ++n)
          if (!applied[n] && feed.has_row(lone[n])) applied[n] = Clock::now();
        std::this_thread::sleep_for(1ms);
      }
      for (std::size_t n = 0; n < lone.size(); ++n) {
        const auto logged = peer.process.wait_line("\"" + lone[n] + "\"", 10s, peer_lines);
        ASSERT_TRUE(logged) << label << ": the peer never sent " << lone[n];
        ASSERT_TRUE(applied[n]) << label << ": " << lone[n] << " never arrived";
        const auto delay =
            std::chrono::duration_cast<std::chrono::milliseconds>(*applied[n] - sent_at(*logged));
        EXPECT_LT(delay, AT_ONCE) << label << ": " << lone[n] << " was applied " << delay.count()
                                  << " ms after it was sent";
      }
      peer_lines = peer.process.lines().size();
      EXPECT_EQ(feed.row_count(), 1u + 2 * 300 + 2) << label;
      EXPECT_TRUE(feed.connected()) << label;
    }
  }
}

// Each of these must never connect; the task keeps retrying and never ends.
TEST(WsFeed, NeverConnectsToTheWrongServerOrWithABadUrl) {
  Server keyed(sim_args({"--api-key", "right", "--symbols", "5"}));
  Server trusted(
      sim_args({"--symbols", "5", "--cert", CERTS + "/server.pem", "--key", CERTS + "/server.key"}));
  Server rogue(sim_args({"--symbols", "5", "--cert", CERTS + "/rogue.pem", "--key", CERTS + "/rogue.key"}));
  Server other(sim_args({"--symbols", "5", "--cert", CERTS + "/other.pem", "--key", CERTS + "/other.key"}));
  Server stalled(sim_args({"--symbols", "5", "--handshake-stall", "600000"}));
  const auto port = [](const Server& s, const char* name) { return std::to_string(s.port(name)); };

  const std::vector<std::string> urls = {
      // Schemes other than ws and wss, pointed at a live server.
      "http://127.0.0.1:" + port(keyed, "ws") + "/?api_key=right",
      "https://127.0.0.1:" + port(trusted, "wss") + "/",
      "WSX://127.0.0.1:" + port(keyed, "ws") + "/?api_key=right",
      // Unparsable, or without a host.
      "ws://",
      "ws:///scanner",
      "ws:/scanner",
      "127.0.0.1:" + port(keyed, "ws"),
      "ws://127.0.0.1:" + port(keyed, "ws") + "/?api_key=right key",
      "ws://127.0.0.1:99999/",
      // A name that does not resolve.
      "ws://no-such-host.invalid/",
      // Refused by the server: no key, a wrong key.
      "ws://127.0.0.1:" + port(keyed, "ws") + "/",
      "ws://127.0.0.1:" + port(keyed, "ws") + "/?api_key=wrong",
      // TLS: a certificate from an unknown CA, one for another name, TLS against plain TCP.
      "wss://127.0.0.1:" + port(rogue, "wss") + "/",
      "wss://localhost:" + port(rogue, "wss") + "/",
      "wss://127.0.0.1:" + port(other, "wss") + "/",
      "wss://localhost:" + port(other, "wss") + "/",
      "wss://127.0.0.1:" + port(keyed, "ws") + "/?api_key=right",
      // A server that accepts TCP but never answers the handshake: nothing times out.
      "ws://127.0.0.1:" + port(stalled, "ws") + "/",
  };
  std::vector<std::unique_ptr<FeedTask>> feeds;
  for (const auto& url : urls) feeds.push_back(std::make_unique<FeedTask>(url));
  // Positive controls on the same servers, so that a never-connecting client cannot pass.
  FeedTask keyed_ok("ws://127.0.0.1:" + port(keyed, "ws") + "/?api_key=right");
  FeedTask trusted_ok("wss://localhost:" + port(trusted, "wss") + "/");

  const auto deadline = Clock::now() + 6s;
  while (Clock::now() < deadline) {
    for (std::size_t i = 0; i < urls.size(); ++i) {
      ASSERT_FALSE(feeds[i]->connected()) << urls[i];
      ASSERT_EQ(feeds[i]->row_count(), 0u) << urls[i];
    }
    std::this_thread::sleep_for(20ms);
  }
  for (std::size_t i = 0; i < urls.size(); ++i) EXPECT_FALSE(feeds[i]->ended()) << urls[i];
  EXPECT_TRUE(keyed_ok.connected());
  EXPECT_TRUE(trusted_ok.connected());
  EXPECT_EQ(trusted_ok.row_count(), 5u);
}

TEST(WsFeed, SecureFeedConnectsByNameAndByAddress) {
  Server sim(sim_args({"--symbols", "7", "--cert", CERTS + "/server.pem", "--key", CERTS + "/server.key"}));
  const std::string port = std::to_string(sim.port("wss"));
  FeedTask by_name("wss://localhost:" + port + "/api/ws/scanner");
  FeedTask by_address("wss://127.0.0.1:" + port + "/api/ws/scanner?x=1");
  EXPECT_TRUE(wait_until([&] { return by_name.row_count() == 7 && by_name.connected(); }, 10s));
  EXPECT_TRUE(wait_until([&] { return by_address.row_count() == 7 && by_address.connected(); }, 10s));
}

}  // namespace
