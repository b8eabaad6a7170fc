// Faults across the whole feed path: a server that dies and comes back on the same port, and
// texts that must never show up as rows. Both transports, against real scanner-sim processes.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <set>
#include <thread>

#include "feed/quic_client.hpp"
#include "feed/ws_client.hpp"
#include "feed/ws_feed_fixture.hpp"
#include "main/app_sink.hpp"
#include "state/app.hpp"
#include "support/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using namespace test_support;
using Clock = std::chrono::steady_clock;

enum class Transport { WebSocket, Quic };

// One feed task of either kind on a runtime of two threads, as the program runs it.
class Feed {
 public:
  Feed(Transport t, int port) : app_(scanner::make_shared_app(50)) {
    if (t == Transport::WebSocket) {
      boost::asio::co_spawn(io_, scanner::feed::ws_consumer_loop(ws_url(port), scanner::app_sink(app_)),
                            [](std::exception_ptr) {});
    } else {
      boost::asio::co_spawn(io_,
                            scanner::feed::quic_consumer_loop("quic://127.0.0.1:" + std::to_string(port), "",
                                                              scanner::app_sink(app_)),
                            [](std::exception_ptr) {});
    }
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Feed() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  bool connected() {
    std::lock_guard lock(app_->mutex);
    return app_->app.connected;
  }
  std::set<std::string> symbols() {
    std::lock_guard lock(app_->mutex);
    std::set<std::string> out;
    for (const auto& [sym, row] : app_->app.rows) out.insert(sym);
    return out;
  }

 private:
  boost::asio::io_context io_;
  scanner::SharedApp app_;
  std::vector<std::thread> threads_;
};

std::vector<std::string> sim_on(Transport t, int port, const std::string& script) {
  std::vector<std::string> args = {SCANNER_SIM_PATH, "--script", script};
  const std::string p = std::to_string(port);
  if (t == Transport::WebSocket) {
    args.insert(args.end(), {"--ws-port", p});
  } else {
    // The lower idle timeout of the two sides applies: a killed server is noticed in 3 s.
    args.insert(args.end(), {"--ws-port", "0", "--quic-port", p, "--cert", CERTS + "/server.pem", "--key",
                             CERTS + "/server.key", "--wss-port", "0", "--quic-idle-timeout", "3000"});
  }
  return args;
}

class FaultTest : public ::testing::TestWithParam<Transport> {
 protected:
  // Script files live in one folder for every test process, and ctest runs the two
  // transports at the same time: the names must differ.
  static std::string name(const std::string& base) {
    return base + (GetParam() == Transport::WebSocket ? "-ws" : "-quic");
  }
};

// The client keeps trying every 5 s while the server is gone, connects at its first attempt
// after the restart, and then shows the new server's data only.
TEST_P(FaultTest, ServerKilledAndRestartedOnTheSamePort) {
  const Transport t = GetParam();
  const ScriptFile before(name("fault-before"), {message("snapshot", {row("OLD1"), row("OLD2")})});
  const ScriptFile after(name("fault-after"),
                         {message("snapshot", {row("NEW1")}), message("update", {row("NEW2")})});

  auto first = std::make_unique<Server>(sim_on(t, 0, before.path()));
  const int port = first->port(t == Transport::WebSocket ? "ws" : "quic");
  Feed feed(t, port);
  ASSERT_TRUE(wait_until([&] { return feed.connected() && feed.symbols().size() == 2; }, 15s));

  kill(first->process.pid(), SIGKILL);
  first.reset();
  // Over QUIC a killed peer is noticed only through the idle timeout.
  ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, 15s));
  EXPECT_EQ(feed.symbols(), (std::set<std::string>{"OLD1", "OLD2"})) << "the last data stays";

  // Long enough for at least one failed attempt against the dead port.
  std::this_thread::sleep_for(7s);
  EXPECT_FALSE(feed.connected());

  Server second(sim_on(t, port, after.path()));
  const auto restarted = Clock::now();
  // The old rows stay until the new snapshot replaces them, so wait for the new ones.
  const std::set<std::string> fresh = {"NEW1", "NEW2"};
  ASSERT_TRUE(wait_until([&] { return feed.connected() && feed.symbols() == fresh; }, 15s))
      << "rows: " << feed.symbols().size();
  const double waited = std::chrono::duration<double>(Clock::now() - restarted).count();
  EXPECT_LT(waited, 7.0) << "attempts come every 5 s, so the first one after the restart connects";
}

// Garbage, broken rows and texts of the wrong shape change nothing; only what was sent whole
// is shown.
TEST_P(FaultTest, NothingIsShownThatWasNotSent) {
  const Transport t = GetParam();
  const ScriptFile script(
      name("fault-garbage"),
      {message("snapshot", {row("A")}), "#!text not json at all", "#!binhex fffe00c0af",
       "#!text " + message("update", {R"({"sym":"BROKEN","last":1})"}),
       "#!text " + message("update", {row("X1"), R"({"sym":"X2","last":"1"})"}),
       R"(#!text {"type":"Update","symbols":[]})", "#!binhex 7b2274797065223a", message("update", {row("B")}),
       "#!text [\"snapshot\",[]]", R"(#!text {"type":"snapshot","symbols":[]} trailing)"});
  Server sim(sim_on(t, 0, script.path()));
  Feed feed(t, sim.port(t == Transport::WebSocket ? "ws" : "quic"));
  ASSERT_TRUE(wait_until([&] { return feed.symbols().contains("B"); }, 15s));
  std::this_thread::sleep_for(500ms);  // the texts after B have arrived too
  EXPECT_EQ(feed.symbols(), (std::set<std::string>{"A", "B"}));
}

INSTANTIATE_TEST_SUITE_P(Transports, FaultTest, ::testing::Values(Transport::WebSocket, Transport::Quic),
                         [](const auto& info) { return info.param == Transport::WebSocket ? "Ws" : "Quic"; });

}  // namespace
