// The WebSocket feed task against an independent server (python3-websockets): the exact
// opening handshake, control frames, UTF-8 rules and the retry cadence of failed attempts.

#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "feed/ws_feed_fixture.hpp"

namespace {

using namespace test_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Request {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
};

Request parse_request(const std::string& line) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(line);
  Request r;
  r.target = std::string(std::string_view(doc["target"]));
  for (simdjson::dom::element h : doc["headers"].get_array()) {
    r.headers.emplace_back(std::string(std::string_view(h.at(0))), std::string(std::string_view(h.at(1))));
  }
  return r;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Waits for the next request the peer logs after the ones already seen.
Request next_request(Server& peer, std::size_t& seen) {
  auto line = peer.process.wait_line("\"request\"", 10s, seen);
  if (!line) throw std::runtime_error("no request reached the peer");
  const auto lines = peer.process.lines();
  seen = static_cast<std::size_t>(std::find(lines.begin() + static_cast<long>(seen), lines.end(), *line) -
                                  lines.begin()) +
         1;
  return parse_request(*line);
}

TEST(WsPeer, HandshakeCarriesExactlyFiveHeadersAndTheKeyOnlyInTheQuery) {
  Server peer(peer_args({}));
  const std::string authority = "127.0.0.1:" + std::to_string(peer.port("ws"));
  std::size_t seen = 0;
  std::set<std::string> keys;

  struct Case {
    std::string url;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"ws://" + authority + "/record/feed?x=1&api_key=s3cr3t-k", "/record/feed?x=1&api_key=s3cr3t-k"},
      // User information never reaches the Host header or any other.
      {"ws://user:s3cr3t-k@" + authority + "/record?api_key=s3cr3t-k", "/record?api_key=s3cr3t-k"},
      // The fragment stays on this side.
      {"ws://" + authority + "/record?a=b#frag", "/record?a=b"},
  };
  for (const auto& c : cases) {
    FeedTask feed(c.url);
    const Request req = next_request(peer, seen);
    EXPECT_EQ(req.target, c.target) << c.url;

    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : req.headers) headers[lower(name)] = value;
    EXPECT_EQ(req.headers.size(), 5u) << c.url;
    EXPECT_EQ(headers.size(), 5u) << c.url;
    EXPECT_EQ(headers["host"], authority);
    EXPECT_EQ(headers["connection"], "Upgrade");
    EXPECT_EQ(headers["upgrade"], "websocket");
    EXPECT_EQ(headers["sec-websocket-version"], "13");
    const std::string& key = headers["sec-websocket-key"];
    // 16 bytes in base64.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_TRUE(key.ends_with("==")) << key;
    keys.insert(key);
    for (const auto& [name, value] : req.headers) {
      EXPECT_EQ(value.find("s3cr3t"), std::string::npos) << name << ": " << value;
    }
    EXPECT_TRUE(wait_until([&] { return feed.has_row("REC") && feed.connected(); }, 10s)) << c.url;
  }
  EXPECT_EQ(keys.size(), cases.size()) << "each handshake needs a fresh key";
}

TEST(WsPeer, ControlFramePayloadsAreHandedOnAndAnswered) {
  Server peer(peer_args({}));
  FeedTask feed(ws_url(peer.port("ws"), "/control"));

  // The peer waits for the pong that matches its ping before it closes.
  EXPECT_TRUE(peer.process.wait_line("\"pong\"", 10s)) << "no pong for the server's ping";
  auto closed = peer.process.wait_line("\"closed\"", 10s);
  ASSERT_TRUE(closed);
  EXPECT_NE(closed->find("1000"), std::string::npos) << "the Close was not answered: " << *closed;
  // Snapshot A as text, update B as the ping's payload, C as a pong's, E as the Close reason.
  ASSERT_TRUE(wait_until([&] { return !feed.connected() && feed.has_row("E"); }, 10s));
  for (const char* sym : {"A", "B", "C"}) EXPECT_TRUE(feed.has_row(sym)) << sym;
}

TEST(WsPeer, InvalidUtf8SkipsBinaryButEndsTheConnectionInText) {
  Server peer(peer_args({}));
  FeedTask feed(ws_url(peer.port("ws"), "/utf8"));

  auto closed = peer.process.wait_line("\"closed\"", 10s);
  ASSERT_TRUE(closed);
  EXPECT_NE(closed->find("1007"), std::string::npos) << *closed;
  ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, 5s));
  // A text, B binary, then a bad binary skipped, C still applied; D came after the bad text.
  for (const char* sym : {"A", "B", "C"}) EXPECT_TRUE(feed.has_row(sym)) << sym;
  EXPECT_FALSE(feed.has_row("D"));
}

TEST(WsPeer, FramesUpToSixteenMiBAreTakenALongerOneEndsTheConnection) {
  Server peer(peer_args({}));
  FeedTask feed(ws_url(peer.port("ws"), "/frames"));

  auto closed = peer.process.wait_line("\"closed\"", 60s);
  ASSERT_TRUE(closed);
  EXPECT_NE(closed->find("1009"), std::string::npos) << "not closed as too big: " << *closed;
  ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, 5s));
  for (const char* sym : {"A", "ONE_FRAME", "TWO_FRAMES"}) EXPECT_TRUE(feed.has_row(sym)) << sym;
  EXPECT_FALSE(feed.has_row("OVER"));
  EXPECT_FALSE(feed.has_row("AFTER"));
}

TEST(WsPeer, SecureHandshakeNamesTheServerOnlyForHostNames) {
  Server peer(peer_args({"--cert", CERTS + "/server.pem", "--key", CERTS + "/server.key"}));
  const std::string port = std::to_string(peer.port("wss"));
  {
    FeedTask feed("wss://localhost:" + port + "/record");
    auto sni = peer.process.wait_line("\"sni\"", 10s);
    ASSERT_TRUE(sni);
    EXPECT_NE(sni->find("\"localhost\""), std::string::npos) << *sni;
    EXPECT_TRUE(wait_until([&] { return feed.has_row("REC"); }, 10s));
  }
  const std::size_t before = peer.process.lines().size();
  FeedTask feed("wss://127.0.0.1:" + port + "/record");
  EXPECT_TRUE(wait_until([&] { return feed.has_row("REC"); }, 10s));
  // TLS forbids an IP address as server name: the peer sees none.
  auto sni = peer.process.wait_line("\"sni\"", 1s, before);
  ASSERT_TRUE(sni);
  EXPECT_NE(sni->find("null"), std::string::npos) << *sni;
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(WsPeer, FailedAttemptsRepeatEveryFiveSeconds) {
  // Nothing listens at first: the first attempt is refused. A second later a server that
  // refuses the handshake appears on that port; the attempts it sees must come five seconds
  // after the previous failure, not sooner.
  const int port = free_port();
  const auto start = Clock::now();
  FeedTask feed(ws_url(port, "/refuse"));
  std::this_thread::sleep_for(1s);
  Server peer(peer_args({"--port", std::to_string(port)}));

  std::vector<double> seen_at;
  std::size_t from = 0;
  while (seen_at.size() < 3) {
    ASSERT_TRUE(peer.process.wait_line("\"refused\"", 9s, from)) << "attempt " << seen_at.size() + 2;
    seen_at.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    from = peer.process.lines().size();
    EXPECT_FALSE(feed.connected());
  }
  EXPECT_GT(seen_at[0], 4.0);
  EXPECT_LT(seen_at[0], 7.5);
  for (std::size_t i = 1; i < seen_at.size(); ++i) {
    EXPECT_GT(seen_at[i] - seen_at[i - 1], 4.0);
    EXPECT_LT(seen_at[i] - seen_at[i - 1], 7.5);
  }
  EXPECT_FALSE(feed.ended());
}

}  // namespace
