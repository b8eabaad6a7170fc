// scanner-record against a real scanner-sim on 127.0.0.1, over each transport: what the
// sim plays comes back from the file byte for byte, the key stays out of it, the pauses are
// the ones the sim made, every way of stopping leaves a complete script, and the progress line
// follows the connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "e2e/harness.hpp"
#include "sim/script.hpp"
#include "support/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::Server;
using Kind = sim::Outgoing::Kind;

// Runs scanner-record as a child process against a scanner-sim server, then judges it by its exit
// status and by the file it leaves. Recordings are read with sim::load_script, so they are checked
// in the form in which the sim can play them. Helpers reduce a loaded script to its texts or to
// the pauses between them. A recording is loaded only after the recorder has exited. The last test
// runs the recorder in a terminal and reads the screen instead of the file.
const std::string CERTS = TEST_CERTS_DIR;
// A distinctive text, because a test searches the recordings for it and must not hit it by chance.
constexpr const char* KEY = "k3y-that-must-not-be-written";

// A new directory for each test, removed with everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "/record-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A script that does not load is reported here, and the empty one returned lets the caller run on
// into its own checks.
sim::Script load(const std::string& path) {
  auto loaded = sim::load_script(path);
  if (!loaded) {
    ADD_FAILURE() << loaded.error().detailed();
    return {};
  }
  return *loaded;
}

// Keeps empty texts and the order, and drops every other kind of item, so two scripts with
// different sleeps can still compare equal.
std::vector<std::string> texts_of(const sim::Script& script) {
  std::vector<std::string> texts;
  for (const auto& item : script)
    if (item.kind == Kind::Text) texts.push_back(item.payload);
  return texts;
}

// The pause before each text but the first, in order: the script's sleeps since the text
// before it (none when it came in the same millisecond).
std::vector<std::chrono::milliseconds> pauses_between_texts(const sim::Script& script) {
  std::vector<std::chrono::milliseconds> pauses;
  std::chrono::milliseconds since_text{0};
  bool first = true;
  for (const auto& item : script) {
    // Sleeps add up until the next text, and items of other kinds do not reset the sum. Text,
    // sleep 3, sleep 2, text, text gives pauses of 5 and 0 ms.
    if (item.kind == Kind::Sleep) since_text += item.sleep;
    if (item.kind != Kind::Text) continue;
    // A sleep ahead of the first text lies between no two texts, so it is left out.
    if (!first) pauses.push_back(since_text);
    first = false;
    since_text = {};
  }
  return pauses;
}

// Works on a copy, since nth_element reorders the values. With an even count it takes the upper of
// the middle two: 4, 5, 6, 7 gives 6. No values give the largest duration, so an upper bound fails
// on them instead of passing.
std::chrono::milliseconds median(std::vector<std::chrono::milliseconds> values) {
  if (values.empty()) return std::chrono::milliseconds::max();
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Exit status of a child that ends by itself within the timeout; -1 if it does not.
int exit_status(ChildProcess& child, std::chrono::milliseconds timeout) {
  const auto status = child.wait_exit(timeout);
  if (!status) return -1;
  // Death by a signal is told apart from a normal exit in the way shells do it: SIGTERM, 15, gives
  // 143.
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

// Opens all three transports at once. Port 0 lets the system pick a free port, so servers running
// side by side do not collide; the test then asks the server which port it got.
std::vector<std::string> server_args(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {
      SCANNER_SIM_PATH, "--ws-port",           "0",     "--wss-port",         "0", "--quic-port", "0",
      "--cert",         CERTS + "/server.pem", "--key", CERTS + "/server.key"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(Recorder, WritesWhatTheFeedSentOverEachTransport) {
  // Texts a script line cannot carry as they are, a pause worth keeping, and ordinary texts.
  const std::vector<std::string> sent = {
      R"({"type":"snapshot","symbols":[{"sym":"AAA","last":1.5}]})",
      "{\n  \"type\": \"ping\"\n}",
      "#!sleep 1 is a text here",
      "",
      R"({"type":"update","symbols":[{"sym":"AAA","last":1.75}]})",
  };
  TempDir dir;
  // The second text contains line feeds and so has to be written as hex. The third starts with
  // "#!" and needs #!text to keep it from being read as a directive, and #!text alone is the empty
  // text. The temporary stream closes the file at the end of the statement, before the sim opens
  // it.
  std::ofstream(dir.file("sent.feed")) << "#!text " << sent[0] << "\n#!sleep 600\n#!hex 7b0a2020227479706522"
                                       << "3a202270696e67220a7d\n#!text " << sent[2] << "\n#!text\n"
                                       << sent[4] << "\n";
  Server sim(server_args({"--script", dir.file("sent.feed"), "--api-key", KEY}));

  struct Case {
    const char* name;
    std::vector<std::string> feed_args;
  };
  const std::string ws = std::to_string(sim.port("ws"));
  const std::string wss = std::to_string(sim.port("wss"));
  const std::string quic = std::to_string(sim.port("quic"));
  const Case cases[] = {
      {"ws", {"--url", "ws://127.0.0.1:" + ws + "/api/ws/scanner"}},
      {"wss", {"--url", "wss://localhost:" + wss + "/api/ws/scanner?v=1"}},
      {"quic", {"--protocol", "quic", "--quic-url", "quic://127.0.0.1:" + quic}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(std::string(c.name) + ".feed");
    // The message limit equals the number of texts sent, so the recorder stops by itself right
    // after the last one.
    std::vector<std::string> args = {SCANNER_RECORD_PATH,         "--api-key", KEY, "--messages",
                                     std::to_string(sent.size()), "--output",  out};
    args.insert(args.end(), c.feed_args.begin(), c.feed_args.end());
    ChildProcess recorder(args);
    ASSERT_EQ(exit_status(recorder, 30s), 0);

    const sim::Script recorded = load(out);
    EXPECT_EQ(texts_of(recorded), sent);
    // The sum is used because the pause may be spread over several sleep lines. Half of the 600 ms
    // is enough, since a first text that is taken in late shortens the pause seen.
    std::chrono::milliseconds paused{0};
    for (const auto& item : recorded)
      if (item.kind == Kind::Sleep) paused += item.sleep;
    EXPECT_GE(paused, 300ms) << "the sim paused 600 ms after the first text";
    EXPECT_EQ(read_file(out).find(KEY), std::string::npos);
  }
}

// A text every 5 ms is recorded 5 ms apart over each transport, not in the bunches a reader
// that lets data gather would take it in, and a recording played back at its own speed is
// recorded 5 ms apart again. The median pause: a busy machine delays single texts.
TEST(Recorder, KeepsTheSpacingOfTheFeedAndOfItsReplay) {
  Server sim(server_args({"--symbols", "100", "--rate", "200", "--rows-per-update", "1", "--ping-every", "0",
                          "--afterhours-every", "0"}));
  TempDir dir;
  // Records for three seconds and returns the path of the file. It checks with EXPECT because
  // ASSERT needs a function that returns nothing.
  const auto record = [&](const std::string& name, const std::vector<std::string>& feed_args) {
    const std::string out = dir.file(name + ".feed");
    std::vector<std::string> args = {SCANNER_RECORD_PATH, "--duration", "3", "--output", out};
    args.insert(args.end(), feed_args.begin(), feed_args.end());
    ChildProcess recorder(args);
    EXPECT_EQ(exit_status(recorder, 30s), 0) << name;
    return out;
  };
  const auto expect_spacing_of_5ms = [](const std::string& name, const sim::Script& script) {
    const auto pauses = pauses_between_texts(script);
    // 3 s at 200 texts a second; well under that if the recording hardly started.
    ASSERT_GE(pauses.size(), 200u) << name;
    // The lengths of the single sleep lines serve only the failure message; the verdict rests on
    // the pauses between texts.
    std::vector<std::chrono::milliseconds> sleeps;
    for (const auto& item : script)
      if (item.kind == Kind::Sleep) sleeps.push_back(item.sleep);
    const auto middle = median(pauses);
    const std::string seen = name + ": " + std::to_string(pauses.size()) + " pauses, " +
                             std::to_string(sleeps.size()) + " #!sleep lines, their median " +
                             std::to_string(median(sleeps).count()) + " ms";
    // Bunching shows up as a median near zero: four texts at once every 20 ms would give pauses of
    // 0, 0, 0 and 20 ms, with a median of 0.
    EXPECT_GE(middle, 4ms) << seen;
    EXPECT_LE(middle, 6ms) << seen;
  };

  struct Case {
    const char* name;
    std::vector<std::string> feed_args;
  };
  const Case cases[] = {
      {"ws", {"--url", "ws://127.0.0.1:" + std::to_string(sim.port("ws")) + "/api/ws/scanner"}},
      {"wss", {"--url", "wss://localhost:" + std::to_string(sim.port("wss")) + "/api/ws/scanner"}},
      {"quic", {"--protocol", "quic", "--quic-url", "quic://127.0.0.1:" + std::to_string(sim.port("quic"))}},
  };
  std::string recorded_over_ws;
  for (const auto& c : cases) {
    const std::string out = record(c.name, c.feed_args);
    expect_spacing_of_5ms(c.name, load(out));
    // Keeps the path of the first case, so ws has to stay first in the table for the replay below.
    if (recorded_over_ws.empty()) recorded_over_ws = out;
  }

  // Plays the ws recording back and records that in turn, so an error in the written pauses would
  // show in the second file.
  Server replay(server_args({"--script", recorded_over_ws, "--speed", "1"}));
  const std::string out =
      record("replay", {"--url", "ws://127.0.0.1:" + std::to_string(replay.port("ws")) + "/api/ws/scanner"});
  expect_spacing_of_5ms("replay of the ws recording", load(out));
}

TEST(Recorder, EveryWayOfStoppingLeavesACompleteScript) {
  Server sim(server_args({"--symbols", "300", "--rate", "200", "--ping-every", "0.2"}));
  const std::string url = "ws://127.0.0.1:" + std::to_string(sim.port("ws")) + "/api/ws/scanner";
  struct Case {
    const char* name;
    std::vector<std::string> limit;
    // Zero also reads as false below, which skips the wait and the kill for the case that stops by
    // its own limit.
    int signal;  // sent once texts arrive; 0 for none
  };
  const Case cases[] = {
      {"duration", {"--duration", "1.5"}, 0},
      {"SIGINT", {}, SIGINT},
      {"SIGTERM", {}, SIGTERM},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(std::string(c.name) + ".feed");
    std::vector<std::string> args = {SCANNER_RECORD_PATH, "--url", url, "--output", out};
    args.insert(args.end(), c.limit.begin(), c.limit.end());
    ChildProcess recorder(args);
    if (c.signal) {
      // The snapshot of 300 rows overflows the file's buffer at once.
      ASSERT_TRUE(test_support::wait_until(
          [&] {
            // The overload with an error code does not throw while the file does not exist yet;
            // the wait just tries again.
            std::error_code ec;
            const auto size = std::filesystem::file_size(out, ec);
            return !ec && size > 0;
          },
          20s));
      // Leaves time for updates to follow the snapshot: at 200 a second about 100 arrive, far more
      // than the three texts asked for below.
      std::this_thread::sleep_for(500ms);
      ::kill(recorder.pid(), c.signal);
    }
    // A recorder killed by the signal would give 130 for SIGINT or 143 for SIGTERM, so 0 shows
    // that it caught the signal and finished in order.
    ASSERT_EQ(exit_status(recorder, 20s), 0);

    const std::string written = read_file(out);
    // Has to stop the test, because back() on an empty string is undefined.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), '\n') << "the last line is cut";
    const auto texts = texts_of(load(out));
    ASSERT_GE(texts.size(), 3u);
    EXPECT_TRUE(texts[0].starts_with(R"({"type":"snapshot")")) << texts[0].substr(0, 40);
    EXPECT_TRUE(texts.back().starts_with(R"({"type":)")) << texts.back().substr(0, 40);
  }
}

TEST(Recorder, RefusesWhatItCannotDo) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // Status 2 stands for a command line that is refused, and 1 for a valid one whose output file
  // cannot be created.
  const Case cases[] = {
      {"no output", {"--duration", "1"}, 2},
      {"zero messages", {"--output", dir.file("x"), "--messages", "0"}, 2},
      {"negative duration", {"--output", dir.file("x"), "--duration", "-1"}, 2},
      {"unknown option", {"--output", dir.file("x"), "--max-rows", "5"}, 2},
      {"output in a missing folder", {"--output", dir.file("missing/x.feed"), "--duration", "1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No server is started for this address, as each refusal has to come from the arguments or the
    // output path alone.
    std::vector<std::string> args = {SCANNER_RECORD_PATH, "--url", "ws://127.0.0.1:9/"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess recorder(args);
    EXPECT_EQ(exit_status(recorder, 10s), c.status);
  }
}

// On a terminal the progress line says what the feed client reports: connected while the sim
// plays, connecting from the sim's close until the client is back.
TEST(Recorder, ProgressLineFollowsTheConnection) {
  TempDir dir;
  // The three seconds before the close keep "connected" on the screen long enough to be seen.
  std::ofstream(dir.file("short.feed")) << R"({"type":"ping"})"
                                        << "\n#!sleep 3000\n#!close\n";
  Server sim(server_args({"--script", dir.file("short.feed")}));
  struct Case {
    const char* name;
    std::string feed_args;
  };
  const Case cases[] = {
      {"ws", "--url ws://127.0.0.1:" + std::to_string(sim.port("ws")) + "/api/ws/scanner"},
      {"quic", "--protocol quic --quic-url quic://127.0.0.1:" + std::to_string(sim.port("quic"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sleep after the recorder keeps the shell busy, so the screen can still be read if the
    // recorder ends early.
    e2e::Tmux tmux(std::string("'") + SCANNER_RECORD_PATH + "' --output '" +
                   dir.file(std::string(c.name) + ".out") + "' " + c.feed_args + "; sleep 60");
    // The state is captured by value because the returned predicate outlives the argument.
    const auto line_says = [](const std::string& state) {
      return
          [state](const e2e::Screen& screen) { return e2e::contains(screen, "recording: " + state + ","); };
    };
    auto [screen, ok] = tmux.wait_for(line_says("connected"), 20s);
    EXPECT_TRUE(ok) << e2e::joined(screen);
    // The three waits must stay in this order: only after "connecting" has been seen does a second
    // "connected" prove a reconnect.
    std::tie(screen, ok) = tmux.wait_for(line_says("connecting"), 20s);
    EXPECT_TRUE(ok) << e2e::joined(screen);
    std::tie(screen, ok) = tmux.wait_for(line_says("connected"), 20s);
    EXPECT_TRUE(ok) << "no reconnect: " << e2e::joined(screen);
    tmux.send("C-c");
  }
}

}  // namespace
