// The real client in tmux over QUIC against scanner-sim: the live market, a row update, the
// server closing and the reconnect.

#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.hpp"
#include "scripts.hpp"

namespace e2e {
namespace {

using std::chrono::milliseconds;

// scanner-sim serving QUIC on a free loopback port with the test CA's certificate.
class QuicSim {
 public:
  explicit QuicSim(const std::vector<std::string>& extra) {
    const std::string certs = TEST_CERTS_DIR;
    std::vector<std::string> argv = {
        SCANNER_SIM_PATH, "--host", "127.0.0.1", "--ws-port",           "0",     "--wss-port",         "0",
        "--quic-port",    "0",      "--cert",    certs + "/server.pem", "--key", certs + "/server.key"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_.emplace(argv);
    port_ = server_->port("quic");
  }
  std::string args() const { return "--protocol quic --quic-url quic://127.0.0.1:" + std::to_string(port_); }

 private:
  std::optional<test_support::Server> server_;
  int port_ = 0;
};

// The WebSocket URL is not used when the protocol is quic.
const std::string UNUSED_WS_URL = "ws://127.0.0.1:9/ws";

TEST(ClientQuic, ShowsTheGeneratedMarket) {
  QuicSim sim({"--symbols", "40", "--rate", "50"});
  Tmux tmux(client_command(UNUSED_WS_URL, sim.args()));
  // The market's symbols (names may repeat, so a few less than asked for) with live counts.
  const auto market_shown = [](const Screen& s) {
    const std::string text = joined(s);
    const std::string head = "● Connected  │  ";
    const auto at = text.find(head);
    return at != std::string::npos && std::atoi(text.c_str() + at + head.size()) >= 30;
  };
  auto [screen, ok] = tmux.wait_for(market_shown, milliseconds(10000));
  EXPECT_TRUE(ok) << joined(screen);
  tmux.send("q", true);
  std::tie(screen, ok) = tmux.wait_for([](const Screen& s) { return contains(s, "EXIT:0"); });
  EXPECT_TRUE(ok) << joined(screen);
}

TEST(ClientQuic, FollowsUpdatesTheServerCloseAndTheReconnect) {
  TempFile script(
      SNAPSHOT + "\n#!sleep 1500\n" +
      R"({"type":"update","symbols":[{"sym":"NVDA","last":900.5,"chg":3.2,"vol":52000000,"hod":900.5,"hodc":10,"dvol":420000000,"tc":90000,"vpm":120000}]})" +
      "\n#!sleep 1000\n#!close\n");
  QuicSim sim({"--script", script.path()});
  Tmux tmux(client_command(UNUSED_WS_URL, sim.args()));
  const auto connected = [](const Screen& s) { return contains(s, "● Connected  │  5 symbols"); };
  auto [screen, ok] = tmux.wait_for(connected, milliseconds(10000));
  ASSERT_TRUE(ok) << joined(screen);
  std::tie(screen, ok) =
      tmux.wait_for([](const Screen& s) { return contains(s, "│ NVDA     900.50"); }, milliseconds(4000));
  ASSERT_TRUE(ok) << joined(screen);
  std::tie(screen, ok) = tmux.wait_for(
      [](const Screen& s) { return contains(s, "● Disconnected  │  5 symbols"); }, milliseconds(4000));
  ASSERT_TRUE(ok) << joined(screen);
  const auto lost = Clock::now();
  // The new connection's snapshot puts the first price back.
  std::tie(screen, ok) = tmux.wait_for(
      [&](const Screen& s) { return connected(s) && contains(s, "│ NVDA     812.40"); }, milliseconds(10000));
  ASSERT_TRUE(ok) << joined(screen);
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - lost).count();
  EXPECT_GT(waited, 4000) << "reconnected without the 5 second wait";
  EXPECT_LT(waited, 8000);
}

}  // namespace
}  // namespace e2e
