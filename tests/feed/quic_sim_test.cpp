// The QUIC client against a real scanner-sim on 127.0.0.1, with the test CA built in.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "base/wire.hpp"
#include "feed/builtin_roots.hpp"
#include "feed/quic_attempt.hpp"
#include "feed/quic_client.hpp"
#include "feed/quic_url.hpp"
#include "main/app_sink.hpp"
#include "quic/client.hpp"
#include "quic/tls.hpp"
#include "quic_test_support.hpp"
#include "state/app.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quic_test;
using scanner::SharedApp;
using scanner::feed::AttemptEnd;
using scanner::feed::QuicAttemptEnd;
using scanner::feed::QuicClientOptions;
namespace q = scanner::quic;

// Takes the app's mutex because the rotation and reconnect tests call this while the client still
// runs on the Runtime's two threads.
bool connected(const SharedApp& app) {
  std::lock_guard lock(app->mutex);
  return app->app.connected;
}

// Copies the names out under the lock, so callers compare them without holding it. A set also
// makes the comparison independent of row order.
std::set<std::string> symbols(const SharedApp& app) {
  std::lock_guard lock(app->mutex);
  std::set<std::string> out;
  for (const auto& [sym, row] : app->app.rows) out.insert(sym);
  return out;
}

// The comma goes in front of every row but the first, so two symbols give one comma and an empty
// list gives a valid empty array.
std::string snapshot_json(const std::vector<std::string>& syms) {
  std::string out = R"({"type":"snapshot","symbols":[)";
  for (std::size_t i = 0; i < syms.size(); ++i) out += (i ? "," : "") + row_json(syms[i]);
  return out + "]}";
}

// An update of `sym` padded with white space to exactly `size` bytes.
std::string padded_update(const std::string& sym, std::size_t size) {
  std::string text = update_json(sym);
  // The spaces go in just before the closing brace, so the text stays valid JSON. `size` must be
  // at least the length of the bare update: the subtraction is unsigned and would wrap to a huge
  // count.
  text.insert(text.size() - 1, std::string(size - text.size(), ' '));
  return text;
}

// How an attempt ends when the script reaches `#!close`. Comparing the whole text shows that the
// client got as far as the server's own close and did not fail earlier for another reason.
const std::string PEER_CLOSED_DONE = "QUIC uni stream error: closed by peer: 0 done";

TEST(QuicSim, AuthRequestBytesAsTheServerSawThem) {
  struct Case {
    // Without a value the sim is started with no `--api-key` argument at all, which is different
    // from passing an empty key.
    std::optional<std::string> sim_key;
    std::string client_key;
    std::string line;
  };
  // The last case pins the escaping: the five characters q"b\s must go out as q\"b\\s, with one
  // backslash added before the quote and one before the backslash.
  const Case cases[] = {
      {std::nullopt, "", R"({"action":"auth","api_key":""})"},
      {"k-123", "k-123", R"({"action":"auth","api_key":"k-123"})"},
      {R"(q"b\s)", R"(q"b\s)", R"({"action":"auth","api_key":"q\"b\\s"})"},
  };
  TempFile script(update_json("AAA") + "\n#!close\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"--script", script.path()};
    if (c.sim_key) args.insert(args.end(), {"--api-key", *c.sim_key});
    Sim sim(args);
    ASSERT_NE(sim.port(), 0);
    auto app = scanner::make_shared_app(100);
    auto end = attempt(sim.url(), c.client_key, app);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->error.message(), PEER_CLOSED_DONE);
    EXPECT_EQ(end->end, AttemptEnd::Retry);
    EXPECT_TRUE(connected(app));
    EXPECT_EQ(symbols(app), std::set<std::string>{"AAA"});
    // The sim's output comes through a child process and may lag behind the end of the attempt, so
    // the line is waited for. If it never comes, "(none)" turns up in the failure text and no
    // empty optional is read.
    auto seen = sim.wait_for([](const std::string& l) { return l.starts_with("quic auth"); }, 5s);
    EXPECT_EQ(seen.value_or("(none)"), "quic auth " + to_hex(c.line + "\n"));
  }
}

// Whatever key the client is given, the sim started with the same key lets it in: the two
// build the login line alike, escapes included.
TEST(QuicSim, AcceptsEveryKeyTheClientCanSend) {
  // The line feed is the sharpest case: the login is itself a line ended by a line feed, so an
  // unescaped one would cut it short. The last two entries add two-byte and four-byte UTF-8
  // sequences to the control characters, quotes and backslashes.
  const std::string keys[] = {
      "tab\there",
      "new\nline",
      "carriage\rreturn",
      R"(quote"d)",
      R"(back\slash)",
      "slash/",
      "control\x01\x1f\x7f",
      "caf\xc3\xa9 \xf0\x9f\x98\x80",
      "all \t\n\"\\\xc3\xa9 at once",
  };
  TempFile script(update_json("AAA") + "\n#!close\n");
  for (const auto& key : keys) {
    // The trace shows the key in hex because raw tabs, line feeds and control bytes would garble
    // the test output.
    SCOPED_TRACE(to_hex(key));
    Sim sim({"--script", script.path(), "--api-key", key});
    ASSERT_NE(sim.port(), 0);
    auto app = scanner::make_shared_app(100);
    auto end = attempt(sim.url(), key, app);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->error.message(), PEER_CLOSED_DONE);
    EXPECT_TRUE(connected(app));
    EXPECT_EQ(symbols(app), std::set<std::string>{"AAA"});
  }
}

// The sim either checks the key itself or sends a canned reply, and the client must judge that
// reply by the quoted token "ok" alone. So {"ok":1} connects although it has no status, and "OK"
// is refused. The size, line feed and UTF-8 checks still apply: the last case holds the token, yet
// fails at index 5, after four bytes of quoted token and one space.
TEST(QuicSim, RepliesAreAcceptedOrRefusedByTheTokenAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> sim_args;
    std::string client_key;
    bool connects;
    std::string error;
    std::string close_seen;  // what the sim logs of the client's close ("" when nothing)
  };
  const Case cases[] = {
      {"matching key", {"--api-key", "right"}, "right", true, PEER_CLOSED_DONE, ""},
      {"wrong key",
       {"--api-key", "right"},
       "wrong",
       false,
       R"(QUIC auth failed: {"status":"error","message":"invalid api key"})",
       "quic closed 0 auth-failed"},
      {"token as member name", {"--quic-reply", R"({"ok":1})"}, "", true, PEER_CLOSED_DONE, ""},
      {"capital letters",
       {"--quic-reply", R"({"status":"OK"})"},
       "",
       false,
       R"(QUIC auth failed: {"status":"OK"})",
       "quic closed 0 auth-failed"},
      {"carriage return kept",
       {"--quic-reply", "{\"status\":\"no\"}\r"},
       "",
       false,
       "QUIC auth failed: {\"status\":\"no\"}\r",
       "quic closed 0 auth-failed"},
      {"carriage return and token",
       {"--quic-reply", "{\"status\":\"ok\"}\r"},
       "",
       true,
       PEER_CLOSED_DONE,
       ""},
      {"4096 bytes", {"--quic-reply-size", "4096"}, "", true, PEER_CLOSED_DONE, ""},
      {"4097 bytes", {"--quic-reply-size", "4097"}, "", false, "Response too large", "quic closed 0 "},
      {"no line feed",
       {"--quic-reply-without-newline"},
       "",
       false,
       "read_line failed: stream ended early",
       "quic closed 0 "},
      {"invalid utf-8",
       {"--quic-reply", "\"ok\" \xff"},
       "",
       false,
       "invalid utf-8 sequence of 1 bytes from index 5",
       "quic closed 0 "},
  };
  // The pause keeps the server from closing first when the client refuses the reply.
  TempFile script("#!sleep 700\n" + update_json("AAA") + "\n#!close\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.sim_args;
    args.insert(args.end(), {"--script", script.path()});
    Sim sim(args);
    auto app = scanner::make_shared_app(100);
    auto end = attempt(sim.url(), c.client_key, app);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->error.message(), c.error);
    // A refused reply must leave no trace in the state: neither the connected flag nor a row. The
    // accepted cases must show both.
    EXPECT_EQ(connected(app), c.connects);
    EXPECT_EQ(!symbols(app).empty(), c.connects);
    // An empty `close_seen` skips the check. The expected "quic closed 0 " keeps its trailing
    // space because the whole line is compared and no reason text follows the code.
    if (!c.close_seen.empty()) {
      auto line = sim.wait_for([](const std::string& l) { return l.starts_with("quic closed"); }, 5s);
      EXPECT_EQ(line.value_or("(none)"), c.close_seen);
    }
  }
}

// Each kind of bad stream sits between good ones. LAST comes after all of them, so its row shows
// that dropping a stream does not end the connection. OVER, PAIR2, BAD and RESET must be absent
// from the final set.
TEST(QuicSim, EachStreamYieldsAtMostItsFirstFrameAndBadStreamsAreDropped) {
  constexpr std::uint32_t LIMIT = scanner::wire::QUIC_FRAME_LIMIT;
  std::string s;
  s += snapshot_json({"AAA", "BBB"}) + "\n";
  s += "#!rawstream 00000000\n";                 // an empty frame
  s += padded_update("MAX", LIMIT) + "\n";       // the largest frame
  s += padded_update("OVER", LIMIT + 1) + "\n";  // one byte too many
  // Two complete frames share one stream here, so PAIR2 is well formed and is left out only
  // because it comes second.
  s += "#!rawstream " + to_hex(frame(update_json("PAIR1")) + frame(update_json("PAIR2"))) + "\n";
  s += "#!rawstream 0000\n";  // ends inside the length
  // The 0xff byte makes the text invalid UTF-8. It is written in hex so that the script itself
  // stays plain text.
  s += "#!hex " + to_hex("{\"type\":\"update\",\"symbols\":[" + row_json("BAD\xff") + "]}") + "\n";
  // Twenty bytes are the four length bytes and the first sixteen of the body, so the reset arrives
  // while the frame is still incomplete.
  s += "#!resetstream " + to_hex(frame(update_json("RESET")).substr(0, 20)) + "\n";
  s += update_json("LAST") + "\n#!close\n";
  TempFile script(s);
  Sim sim({"--script", script.path()});
  auto app = scanner::make_shared_app(100);
  auto end = attempt(sim.url(), "", app);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->error.message(), PEER_CLOSED_DONE);
  EXPECT_TRUE(connected(app));
  EXPECT_EQ(symbols(app), (std::set<std::string>{"AAA", "BBB", "MAX", "PAIR1", "LAST"}));
}

// After AAA the server goes silent without closing, so the client has to notice the loss through
// the idle timeout. That must happen within the 20 s limit of `attempt`, and it counts as a reason
// to retry.
TEST(QuicSim, IdleServerTimesOut) {
  TempFile script(update_json("AAA") + "\n#!stall\n");
  Sim sim({"--script", script.path(), "--quic-idle-timeout", "600"});
  auto app = scanner::make_shared_app(100);
  auto end = attempt(sim.url(), "", app);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->error.message(), "QUIC uni stream error: timed out");
  EXPECT_EQ(end->end, AttemptEnd::Retry);
  // An attempt leaves the connected flag set when it ends. Under `quic_consumer_loop` the flag is
  // down during the wait, as the reconnect test checks.
  EXPECT_TRUE(connected(app));
  EXPECT_EQ(symbols(app), std::set<std::string>{"AAA"});
}

TEST(QuicSim, CertificateMustBeValidForTheServerName) {
  struct Case {
    const char* cert;
    const char* url_host;
    const char* error_part;
  };
  const Case cases[] = {
      {"other", "127.0.0.1", "does not match"},  // issued for wrong.example only
      {"other", "localhost", "does not match"},
      {"rogue", "127.0.0.1", "issuer is unknown"},  // an unknown CA
  };
  TempFile script(update_json("AAA") + "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + c.url_host);
    // The second argument picks the certificate and key pair from the test certificate directory;
    // the other tests use the default "server" pair.
    Sim sim({"--script", script.path()}, c.cert);
    auto app = scanner::make_shared_app(100);
    auto end = attempt("quic://" + std::string(c.url_host) + ":" + std::to_string(sim.port()), "", app);
    ASSERT_TRUE(end);
    EXPECT_NE(end->error.message().find("TLS alert"), std::string::npos) << end->error.message();
    EXPECT_NE(end->error.message().find(c.error_part), std::string::npos) << end->error.message();
    EXPECT_FALSE(connected(app));
    // The login line carries the API key, so it must not reach a server whose certificate was
    // refused.
    EXPECT_EQ(sim.count("quic auth"), 0u);
  }
}

// TLS allows only DNS names in the server name extension, so for an address literal the client
// must leave it out. The URL is built by hand because `sim.url()` always uses 127.0.0.1.
TEST(QuicSim, ServerNameIndicationCarriesHostNamesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"localhost", "quic sni localhost"},
      {"127.0.0.1", "quic sni none"},
  };
  TempFile script(update_json("AAA") + "\n#!close\n");
  for (const auto& [host, seen] : cases) {
    SCOPED_TRACE(host);
    Sim sim({"--script", script.path()});
    auto app = scanner::make_shared_app(100);
    auto end = attempt("quic://" + std::string(host) + ":" + std::to_string(sim.port()), "", app);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->error.message(), PEER_CLOSED_DONE);
    auto line = sim.wait_for([](const std::string& l) { return l.starts_with("quic sni"); }, 5s);
    EXPECT_EQ(line.value_or("(none)"), seen);
  }
}

// The certificate is checked against the name given when the connection was created, even
// when the caller's copy of it is changed and then freed before the handshake is done.
TEST(QuicSim, HandshakeChecksTheNameGivenAtCreationNotTheCallersCopy) {
  TempFile script(update_json("AAA") + "\n");
  Sim sim({"--script", script.path()});
  // The URL is taken by value: the coroutine starts only when `run_sync` runs its io_context, and
  // the copy in the coroutine's frame lives as long as the coroutine does.
  auto handshake = [](std::string url) -> boost::asio::awaitable<std::string> {
    auto credentials = q::TlsCredentials::trusting(scanner::feed::builtin_roots_pem());
    auto parsed = scanner::feed::parse_quic_url(url);
    if (!credentials || !parsed) co_return "setup failed";
    // Held on the heap so that it can be freed at a chosen moment, between creating the connection
    // and the handshake.
    auto target = std::make_unique<q::Target>(std::move(*parsed));
    auto created =
        q::ClientConnection::create(co_await boost::asio::this_coro::executor, *target, {},
                                    std::make_shared<const q::TlsCredentials>(std::move(*credentials)));
    if (!created) co_return created.error().message();
    auto conn = *created;
    // A name the certificate does not hold, in the same place, and then the memory is gone.
    std::fill(target->server_name.begin(), target->server_name.end(), 'x');
    target.reset();
    // A connection still looking at the caller's string would find x's or freed memory here, and
    // the check against the certificate would not succeed.
    auto done = co_await conn->handshake();
    conn->close(q::CloseReason::Plain);
    conn->shutdown();
    co_return done ? "handshake done" : done.error().message();
  };
  EXPECT_EQ(run_sync(handshake(sim.url())), "handshake done");
}

TEST(QuicSim, Ipv6ServerIsReachable) {
  // The test certificate names 127.0.0.1 and localhost only, so the handshake must get as far
  // as the certificate check: proof that the datagrams went both ways over IPv6.
  TempFile script(update_json("AAA") + "\n");
  // Because `--host` is among the extra arguments, Sim does not add its default of 127.0.0.1.
  Sim sim({"--script", script.path(), "--host", "::1"});
  auto app = scanner::make_shared_app(100);
  auto end = attempt("quic://[::1]:" + std::to_string(sim.port()), "", app);
  ASSERT_TRUE(end);
  EXPECT_NE(end->error.message().find("does not match"), std::string::npos) << end->error.message();
}

TEST(QuicSim, ManyMessagesAndRotationKeepTheStatusAndTheState) {
  // A snapshot, then updates that each add one row R1, R2, ... With a limit of 150 streams per
  // connection, every connection applies the snapshot and R1..R149, then takes in what the
  // server already sent (at most the 100 streams of credit beyond), then is replaced.
  std::string s = snapshot_json({"AAA", "BBB"}) + "\n";
  for (int i = 1; i <= 300; ++i) s += update_json("R" + std::to_string(i)) + "\n";
  TempFile script(s);
  Sim sim({"--script", script.path()});
  auto app = scanner::make_shared_app(1000);
  QuicClientOptions options;
  options.streams_per_connection = 150;

  std::atomic<bool> stop{false};
  std::atomic<bool> seen_connected{false}, seen_disconnected_after{false};
  std::atomic<int> highest{0};
  // Polls every millisecond, since a brief drop of the flag between two connections would not show
  // in a check at the end. Only a drop after the first connect counts, because the flag is also
  // down before it.
  std::thread watcher([&] {
    while (!stop) {
      {
        std::lock_guard lock(app->mutex);
        if (app->app.connected) seen_connected = true;
        if (seen_connected && !app->app.connected) seen_disconnected_after = true;
        for (const auto& [sym, row] : app->app.rows) {
          // Turns a name such as R17 into 17. The snapshot's AAA and BBB are skipped by their
          // first letter, which matters because `std::stoi` throws on text without digits.
          if (sym[0] == 'R') highest = std::max(highest.load(), std::stoi(sym.substr(1)));
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  });

  Runtime rt;
  boost::asio::co_spawn(
      rt.io(), scanner::feed::quic_consumer_loop_with(sim.url(), "", scanner::app_sink(app), options),
      boost::asio::detached);
  // A third login means that two connections have been replaced. The result is only stored here: a
  // failing ASSERT returns from the test, and destroying the watcher while it is still joinable
  // would end the whole process. The assertions therefore wait until after the join.
  const bool third = sim.wait_for_count("quic auth", 3, 30s);
  // The state is checked while the third connection runs.
  std::set<std::string> rows = symbols(app);
  const bool still_connected = connected(app);
  rt.stop();
  stop = true;
  watcher.join();

  ASSERT_TRUE(third) << "no third connection";
  EXPECT_GE(sim.count("quic closed 0 done"), 2u);
  EXPECT_TRUE(seen_connected);
  EXPECT_FALSE(seen_disconnected_after);
  EXPECT_TRUE(still_connected);
  // 150 streams less the one for the snapshot leave 149 updates. The 100 streams of credit beyond
  // them give the upper bound of 249.
  EXPECT_GE(highest.load(), 149);
  EXPECT_LE(highest.load(), 249);
  // What the server sent on the current connection and nothing else: the snapshot's rows and
  // a gap-free run R1..Rk.
  ASSERT_TRUE(rows.contains("AAA") && rows.contains("BBB"));
  // AAA and BBB were just asserted to be present, so the subtraction cannot wrap. With 42 rows k
  // is 40, and R1 to R40 must all exist: a gap would push some other name into the count and make
  // the loop fail. This holds for the rows of the second connection too, should the third snapshot
  // not be applied yet.
  const std::size_t k = rows.size() - 2;
  EXPECT_LE(k, 249u);
  for (std::size_t i = 1; i <= k; ++i) EXPECT_TRUE(rows.contains("R" + std::to_string(i))) << i;
}

TEST(QuicSim, ReconnectsFiveSecondsAfterTheServerCloses) {
  TempFile script(update_json("AAA") + "\n#!close\n");
  Sim sim({"--script", script.path()});
  auto app = scanner::make_shared_app(100);
  Runtime rt;
  boost::asio::co_spawn(rt.io(), scanner::feed::quic_consumer_loop(sim.url(), "", scanner::app_sink(app)),
                        boost::asio::detached);
  ASSERT_TRUE(sim.wait_for_count("quic auth", 1, 10s));
  // About halfway through the five-second wait: late enough for the close to have been handled,
  // early enough that the next attempt has not begun.
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(connected(app));  // closed by the server, waiting
  ASSERT_TRUE(sim.wait_for_count("quic auth", 2, 15s));
  rt.stop();
  const auto auths = sim.times_of("quic auth");
  ASSERT_GE(auths.size(), 2u);
  // The gap runs from login to login, so it also holds the first short session and the second
  // handshake. The upper bound leaves room for those, and the lower one allows 100 ms of jitter in
  // when the lines arrive.
  const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(auths[1] - auths[0]);
  EXPECT_GE(gap, 4900ms);
  EXPECT_LE(gap, 8000ms);
}

}  // namespace
