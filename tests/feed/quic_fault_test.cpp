// The QUIC client against scanner-sim's stream faults on 127.0.0.1: stuck streams, reset
// floods, streams held open, and floods across the connection's replacement.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "feed/builtin_roots.hpp"
#include "feed/quic_attempt.hpp"
#include "feed/quic_client.hpp"
#include "feed/quic_stream_read.hpp"
#include "feed/quic_url.hpp"
#include "feed/quic_wire.hpp"
#include "main/app_sink.hpp"
#include "quic/client.hpp"
#include "quic/login.hpp"
#include "quic/tls.hpp"
#include "quic_test_support.hpp"
#include "state/app.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace quic_test;
using scanner::Result;
using scanner::SharedApp;
using scanner::feed::QuicClientOptions;
namespace q = scanner::quic;

std::set<std::string> symbols(const SharedApp& app) {
  std::lock_guard lock(app->mutex);
  std::set<std::string> out;
  for (const auto& [sym, row] : app->app.rows) out.insert(sym);
  return out;
}

// The rows F1, F2, ... that the sim's flood sent: how many, and whether they are exactly F1..Fn.
struct FloodRows {
  std::size_t count = 0;
  bool gap_free = false;
};
FloodRows flood_rows(const SharedApp& app, std::size_t n) {
  std::lock_guard lock(app->mutex);
  FloodRows out;
  for (const auto& [sym, row] : app->app.rows) out.count += sym.starts_with("F") ? 1 : 0;
  out.gap_free = out.count == n;
  for (std::size_t i = 1; out.gap_free && i <= n; ++i)
    out.gap_free = app->app.rows.contains("F" + std::to_string(i));
  return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Watches the status word while the feed runs: once connected, did it ever say disconnected?
class StatusWatch {
 public:
  explicit StatusWatch(SharedApp app) : app_(std::move(app)), thread_([this] { run(); }) {}
  ~StatusWatch() { stop(); }
  StatusWatch(const StatusWatch&) = delete;
  StatusWatch& operator=(const StatusWatch&) = delete;
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool seen_connected() const { return connected_; }
  bool seen_disconnected_after() const { return disconnected_after_; }

 private:
  void run() {
    while (!stop_) {
      {
        std::lock_guard lock(app_->mutex);
        if (app_->app.connected) connected_ = true;
        if (connected_ && !app_->app.connected) disconnected_after_ = true;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  SharedApp app_;
  std::atomic<bool> stop_{false}, connected_{false}, disconnected_after_{false};
  std::thread thread_;
};

// What one connection driven by hand took in, and the most bookkeeping entries it held at once.
struct Drive {
  std::vector<std::string> texts;
  std::size_t most_bookkeeping = 0;
  std::string end;
};

struct ConnStream {
  std::shared_ptr<q::ClientConnection> conn;
  std::int64_t id;
  asio::awaitable<Result<std::string>> read_exact(std::size_t n) { return conn->read_exact(id, n); }
};

// Authenticates and reads first frames until the connection ends, as the feed does, while a
// second coroutine on the same strand samples the size of the stream bookkeeping.
asio::awaitable<Drive> drive_connection(std::string url, q::TransportSettings settings) {
  Drive out;
  auto target = scanner::feed::parse_quic_url(url);
  auto creds = q::TlsCredentials::trusting(scanner::feed::builtin_roots_pem());
  if (!target || !creds) co_return out;
  auto executor = co_await asio::this_coro::executor;
  auto created = q::ClientConnection::create(executor, *target, settings,
                                             std::make_shared<const q::TlsCredentials>(std::move(*creds)));
  if (!created) co_return out;
  auto conn = *created;
  struct Sampled {
    bool done = false;
    std::size_t most = 0;
  };
  auto sampled = std::make_shared<Sampled>();
  asio::co_spawn(
      executor,
      [conn, sampled, executor]() -> asio::awaitable<void> {
        asio::steady_timer tick(executor);
        while (!sampled->done) {
          sampled->most = std::max(sampled->most, conn->bookkeeping_size());
          tick.expires_after(5ms);
          co_await tick.async_wait(asio::use_awaitable);
        }
      },
      asio::detached);
  if (co_await conn->handshake()) {
    auto auth = conn->open_bidi_stream();
    conn->send(*auth, scanner::quic::login_line(""));
    ConnStream auth_stream{conn, *auth};
    co_await scanner::feed::quic_read_line(auth_stream);
    for (;;) {
      auto id = co_await conn->accept_uni_stream();
      if (!id || !*id) {
        out.end = id ? "drained" : id.error().message();
        break;
      }
      ConnStream stream{conn, **id};
      if (auto text = co_await scanner::feed::read_first_frame(stream)) out.texts.push_back(*text);
      conn->abandon_stream(**id);
    }
  }
  sampled->done = true;
  out.most_bookkeeping = std::max(sampled->most, conn->bookkeeping_size());
  conn->close(q::CloseReason::Plain);
  conn->shutdown();
  co_return out;
}

Drive drive(const std::string& url, const q::TransportSettings& settings = {}) {
  Runtime rt;
  std::promise<Drive> result;
  auto future = result.get_future();
  asio::co_spawn(asio::make_strand(rt.io()), drive_connection(url, settings),
                 [&](std::exception_ptr e, Drive d) {
                   if (e) {
                     result.set_exception(e);
                   } else {
                     result.set_value(std::move(d));
                   }
                 });
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the connection did not end";
    rt.stop();
    return {};
  }
  return future.get();
}

// A flood of streams reset before they open, while the client waits on a stream that holds
// only half of its length prefix: the client's bookkeeping must not grow with the flood, each
// stream slot must be handed back exactly once (the server ends with exactly its 100 slots
// free), and once the stuck stream is finished it and the streams after it are taken in on
// the same connection.
TEST(QuicFaults, ResetFloodBehindAStuckStreamStaysBoundedAndTheStreamStillArrives) {
  const std::string stuck = frame(update_json("STUCK"));
  struct Case {
    const char* name;
    std::string flood;
  };
  const Case cases[] = {
      {"for a time", "#!resetflood 1500ms"},
      {"by count", "#!resetflood 3000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile script(update_json("AAA") + "\n#!holdstream " + to_hex(stuck.substr(0, 2)) + "\n" + c.flood +
                    "\n#!finishheld " + to_hex(stuck.substr(2)) + "\n" + update_json("AFTER") +
                    "\n#!sleep 300\n#!close\n");
    Sim sim({"--script", script.path()});
    const Drive d = drive(sim.url());
    std::string seen;
    for (const auto& t : d.texts) seen += t.substr(0, 60) + " | ";
    for (const auto& l : sim.lines()) seen += "\n" + l.substr(0, 100);
    ASSERT_EQ(d.texts.size(), 3u) << seen << "\nend: " << d.end;
    EXPECT_EQ(d.texts[0], update_json("AAA"));
    EXPECT_EQ(d.texts[1], update_json("STUCK"));
    EXPECT_EQ(d.texts[2], update_json("AFTER"));
    EXPECT_EQ(d.end, "closed by peer: 0 done");
    // The authentication stream, the stuck one, and whatever the 100-stream limit lets in.
    EXPECT_LE(d.most_bookkeeping, 102u);
    const auto flood =
        sim.wait_for([](const std::string& l) { return l.starts_with("quic reset flood"); }, 5s);
    ASSERT_TRUE(flood);
    EXPECT_GE(std::stoull(flood->substr(17)), 100u) << "the flood never got past one window";
    const auto left =
        sim.wait_for([](const std::string& l) { return l.starts_with("quic uni streams left"); }, 5s);
    EXPECT_EQ(left.value_or("(none)"), "quic uni streams left 100");
  }
}

// ngtcp2 keeps every stream reset before any of its bytes came until the connection ends, so
// a flood of them behind a stuck stream is credited at once only up to a limit per connection:
// past it the server gets no more slots until the stuck stream is finished, and the slots owed
// meanwhile are handed back, each exactly once, as the streams are taken in.
TEST(QuicFaults, ResetFloodBehindAStuckStreamStopsAtTheLimitOfSlotsHandedBackAtOnce) {
  const std::string stuck = frame(update_json("STUCK"));
  TempFile script(update_json("AAA") + "\n#!holdstream " + to_hex(stuck.substr(0, 2)) +
                  "\n#!resetflood 3000ms\n#!finishheld " + to_hex(stuck.substr(2)) + "\n" +
                  update_json("AFTER") + "\n#!sleep 300\n#!close\n");
  Sim sim({"--script", script.path()});
  q::TransportSettings settings;
  settings.unread_resets_at_once = 300;
  const Drive d = drive(sim.url(), settings);
  ASSERT_EQ(d.texts.size(), 3u) << "end: " << d.end;
  EXPECT_EQ(d.texts[0], update_json("AAA"));
  EXPECT_EQ(d.texts[1], update_json("STUCK"));
  EXPECT_EQ(d.texts[2], update_json("AFTER"));
  EXPECT_EQ(d.end, "closed by peer: 0 done");
  EXPECT_LE(d.most_bookkeeping, 102u);
  const auto flood = sim.wait_for([](const std::string& l) { return l.starts_with("quic reset flood"); }, 5s);
  ASSERT_TRUE(flood);
  // The 100 slots of the window, one more for the first stream taken in, the 300 handed back at
  // once: of them the first stream and the stuck one hold two.
  EXPECT_EQ(std::stoull(flood->substr(17)), 300u + 99u);
  const auto left =
      sim.wait_for([](const std::string& l) { return l.starts_with("quic uni streams left"); }, 5s);
  EXPECT_EQ(left.value_or("(none)"), "quic uni streams left 100");
}

// Streams that carry a whole frame but never end are read, dropped, and do not hold up the
// ones after them.
TEST(QuicFaults, StreamsHeldOpenWithoutFinDoNotHoldUpTheFeed) {
  std::string s = update_json("AAA") + "\n";
  for (const char* sym : {"H1", "H2", "H3"}) s += "#!holdstream " + to_hex(frame(update_json(sym))) + "\n";
  s += update_json("LAST") + "\n#!sleep 300\n#!close\n";
  TempFile script(s);
  Sim sim({"--script", script.path()});
  auto app = scanner::make_shared_app(100);
  auto end = attempt(sim.url(), "", app);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->error.message(), "QUIC uni stream error: closed by peer: 0 done");
  EXPECT_EQ(symbols(app), (std::set<std::string>{"AAA", "H1", "H2", "H3", "LAST"}));
  const auto left =
      sim.wait_for([](const std::string& l) { return l.starts_with("quic uni streams left"); }, 5s);
  EXPECT_EQ(left.value_or("(none)"), "quic uni streams left 100");
}

// The same faults from the command line, against the generated market: each is survived, and
// what follows it arrives.
TEST(QuicFaults, FaultOptionsAreSurvived) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rows;  // must all arrive
  };
  const Case cases[] = {
      {{"--quic-stuck-stream", "--quic-reset-flood-ms", "500"}, {"STUCK"}},
      {{"--quic-held-streams", "3", "--quic-reset-flood", "1000"}, {"HELD1", "HELD2", "HELD3"}},
      {{"--quic-flood", "2000"}, {"F1", "F1000", "F2000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--symbols", "20", "--rate", "50"});
    Sim sim(args);
    auto app = scanner::make_shared_app(100);
    Runtime rt;
    asio::co_spawn(rt.io(), scanner::feed::quic_consumer_loop(sim.url(), "", scanner::app_sink(app)),
                   asio::detached);
    const bool arrived = wait_until(
        [&] {
          const auto rows = symbols(app);
          for (const auto& r : c.rows) {
            if (!rows.contains(r)) return false;
          }
          return true;
        },
        20s);
    rt.stop();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(sim.count("quic auth"), 1u);  // all on the first connection
  }
}

// A replaced connection first takes in every stream the server opened on it: a stream that
// makes no progress is given up after the patience, the streams after it still arrive, the
// status stays "connected", and the new connection follows at once.
TEST(QuicFaults, ReplacementDrainsWhatWasSentAndGivesUpOnAStuckStream) {
  TempFile script(update_json("AAA") + "\n#!flood 20\n#!holdstream 0000\n#!flood 40\n");
  Sim sim({"--script", script.path()});
  auto app = scanner::make_shared_app(100);
  QuicClientOptions options;
  options.streams_per_connection = 10;
  options.drain_patience = 300ms;
  StatusWatch status(app);
  Runtime rt;
  asio::co_spawn(rt.io(),
                 scanner::feed::quic_consumer_loop_with(sim.url(), "", scanner::app_sink(app), options),
                 asio::detached);
  const bool all = wait_until([&] { return flood_rows(app, 40).gap_free; }, 20s);
  const bool second = sim.wait_for_count("quic auth", 2, 10s);
  rt.stop();
  status.stop();
  EXPECT_TRUE(all) << flood_rows(app, 40).count << " of 40 flood rows";
  ASSERT_TRUE(second);
  EXPECT_EQ(sim.count("quic closed 0 done"), 1u);
  EXPECT_FALSE(status.seen_disconnected_after());
  // Two waits of the patience (the stuck stream, then the end of what was sent) and a new
  // handshake; far below the 5 seconds of a reconnect after a failure.
  const auto auths = sim.times_of("quic auth");
  EXPECT_LT(auths[1] - auths[0], 3s);
}

// The script of the slow-stream cases: AAA, B1..B20, one update of `rows` rows (S1, S2, ...),
// C1..C20; the big update is the 22nd message. With a replacement after 10 streams the client
// drains the connection while that message is still on its way.
struct SlowScript {
  static constexpr std::size_t SLOW_MESSAGE = 22;
  static constexpr std::size_t STREAMS = 42;
  std::string text;
  explicit SlowScript(std::size_t rows) {
    text = update_json("AAA") + "\n";
    for (int i = 1; i <= 20; ++i) text += update_json("B" + std::to_string(i)) + "\n";
    text += R"({"type":"update","symbols":[)";
    for (std::size_t i = 1; i <= rows; ++i) text += (i > 1 ? "," : "") + row_json("S" + std::to_string(i));
    text += "]}\n";
    for (int i = 1; i <= 20; ++i) text += update_json("C" + std::to_string(i)) + "\n";
  }
};

std::size_t rows_starting_with(const SharedApp& app, char first) {
  std::lock_guard lock(app->mutex);
  std::size_t n = 0;
  for (const auto& [sym, row] : app->app.rows) n += sym.front() == first ? 1 : 0;
  return n;
}

// A large text that arrives slowly but steadily while the connection is being replaced is
// applied, and so is everything after it: the drain's patience counts from the last byte
// that came on the stream, not from when the stream was taken in.
TEST(QuicFaults, ReplacementTakesInALargeTextThatArrivesSlowlyButSteadily) {
  constexpr std::size_t ROWS = 19'000;  // a text of about 1.6 MB
  const SlowScript script_text(ROWS);
  TempFile script(script_text.text);
  // 16 KiB every 50 ms: about 5 seconds for the whole frame, more than twice the patience.
  Sim sim({"--script", script.path(), "--quic-slow-message", std::to_string(SlowScript::SLOW_MESSAGE),
           "--quic-slow-bytes", "16384", "--quic-slow-ms", "50"});
  auto app = scanner::make_shared_app(100);
  QuicClientOptions options;
  options.streams_per_connection = 10;  // the drain's patience as it is: 2 seconds
  auto end = attempt(sim.url(), "", app, options, 90s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->end, scanner::feed::AttemptEnd::ReconnectNow);
  EXPECT_EQ(end->error.message(),
            "connection replaced after " + std::to_string(SlowScript::STREAMS) + " streams");
  EXPECT_EQ(rows_starting_with(app, 'S'), ROWS);
  EXPECT_EQ(rows_starting_with(app, 'B'), 20u);
  EXPECT_EQ(rows_starting_with(app, 'C'), 20u);
  EXPECT_EQ(sim.count("quic slow stream stopped"), 0u);
  const auto began = sim.times_of("quic slow stream of");
  const auto finished = sim.times_of("quic slow stream finished");
  ASSERT_EQ(began.size(), 1u);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_GT(finished[0] - began[0], 4s) << "the text came too fast to show anything";
}

// However steadily a stream trickles in, the drain as a whole ends at its limit: a server that
// sends a byte now and then cannot hold the replacement open.
TEST(QuicFaults, ATricklingStreamCannotHoldTheReplacementOpenPastTheDrainLimit) {
  const SlowScript script_text(1'000);
  TempFile script(script_text.text);
  // One byte every 500 ms is progress within every patience, and would take hours.
  Sim sim({"--script", script.path(), "--quic-slow-message", std::to_string(SlowScript::SLOW_MESSAGE),
           "--quic-slow-bytes", "1", "--quic-slow-ms", "500"});
  auto app = scanner::make_shared_app(100);
  QuicClientOptions options;
  options.streams_per_connection = 10;
  // Longer than the patience alone would let this drain last (the slow stream, then the wait
  // after the last stream), so that only the trickle can have kept it going this long.
  options.drain_limit = 8s;
  const auto start = std::chrono::steady_clock::now();
  auto end = attempt(sim.url(), "", app, options, 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(end);
  EXPECT_EQ(end->end, scanner::feed::AttemptEnd::ReconnectNow);
  EXPECT_EQ(end->error.message().rfind("connection replaced after ", 0), 0u) << end->error.message();
  EXPECT_GE(took, options.drain_limit);
  EXPECT_EQ(rows_starting_with(app, 'S'), 0u);
  EXPECT_EQ(rows_starting_with(app, 'B'), 20u);
  EXPECT_EQ(sim.count("quic slow stream finished"), 0u);
}

// A sustained flood of 300,000 messages across the connection's replacement after every
// 100,000 streams: every message the server sent is applied, and the status never drops.
TEST(QuicFaults, SustainedFloodAcrossReplacementsLosesNothing) {
  constexpr std::size_t N = 300'000;
  TempFile script(update_json("AAA") + "\n#!flood " + std::to_string(N) + "\n");
  Sim sim({"--script", script.path()});
  auto app = scanner::make_shared_app(100);
  StatusWatch status(app);
  Runtime rt;
  asio::co_spawn(rt.io(), scanner::feed::quic_consumer_loop(sim.url(), "", scanner::app_sink(app)),
                 asio::detached);
  const bool sent = sim.wait_for_count("quic flood sent", 1, 240s);
  const bool all = sent && wait_until([&] { return flood_rows(app, N).count >= N; }, 30s);
  rt.stop();
  status.stop();
  ASSERT_TRUE(sent);
  const FloodRows rows = flood_rows(app, N);
  EXPECT_TRUE(all && rows.gap_free) << rows.count << " of " << N << " flood rows";
  EXPECT_GE(sim.count("quic closed 0 done"), 2u);
  EXPECT_TRUE(status.seen_connected());
  EXPECT_FALSE(status.seen_disconnected_after());
}

}  // namespace
