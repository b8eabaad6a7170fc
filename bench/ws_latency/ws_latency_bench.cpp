// How late the screen's loop sees a feed text under a heavy stream: from the moment a text is
// due at its sender to the first read of the App by a loop that reads every 100 ms.
//
// A WebSocket server in this process (Beast, on a thread of its own) sends a snapshot of 1,000
// rows, then update messages of about 65 KB (274 rows) at 400 a second, 26 MB/s, each on a
// fixed schedule. The feed task runs as the program runs it: ws_consumer_loop into app_sink on
// an io_context of two workers. A loop thread stands in for the main loop: before each wait it
// tells SharedState::will_read when the wait ends, and at the end reads the App under its lock
// (the rows a frame would show, which folds what changed). Each update carries its number in
// the "vol" of the row LAT, so a read knows every text it sees for the first time.
//
// Cases: ws, wss, and wss with a sink that never lets reads gather (the loop's own 100 ms alone).
//
//   ws-latency-bench [--seconds S] [--rounds N] [CASE...]

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../flood_rows.hpp"
#include "feed/ws_client.hpp"
#include "main/app_sink.hpp"
#include "state/app.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t HELD_ROWS = 1'000;
constexpr std::size_t ROWS_PER_UPDATE = 274;  // about 65 KB
constexpr int UPDATES_PER_SECOND = 400;
constexpr auto SEND_EVERY = std::chrono::duration_cast<Clock::duration>(1s) / UPDATES_PER_SECOND;
constexpr auto LOOP_WAIT = 100ms;
// The first second is the connection settling; it is left out of the figures.
constexpr std::int64_t WARM_UP = UPDATES_PER_SECOND;

std::string lat_row(std::int64_t n) {
  return R"({"sym":"LAT","last":1.5,"vol":)" + std::to_string(n) +
         R"(,"hod":2,"hodc":1,"dvol":150,"tc":3,"vpm":4})";
}

// The texts the server sends: the snapshot, and the rows of the updates in a few blocks that
// the updates take turns with.
struct Texts {
  std::string snapshot;
  std::vector<std::string> update_rows;

  Texts() {
    std::mt19937_64 rng(11);
    snapshot = R"({"type":"snapshot","symbols":[)" + lat_row(-1);
    for (std::size_t i = 0; i < HELD_ROWS; ++i) snapshot += "," + flood::full_row(i, rng);
    snapshot += "]}";
    std::uniform_int_distribution<std::size_t> held(0, HELD_ROWS - 1);
    for (int block = 0; block < 16; ++block) {
      std::string rows;
      for (std::size_t i = 0; i < ROWS_PER_UPDATE; ++i) rows += "," + flood::full_row(held(rng), rng);
      update_rows.push_back(std::move(rows));
    }
  }
  std::string update(std::int64_t n) const {
    return R"({"type":"update","symbols":[)" + lat_row(n) +
           update_rows[static_cast<std::size_t>(n) % update_rows.size()] + "]}";
  }
};

// The server side of one connection: accepts one client, sends the snapshot, then `count`
// updates, the n-th when start + n * SEND_EVERY has come, and holds the connection open until
// stopped.
class Sender {
 public:
  Sender(const Texts& texts, bool secure, std::int64_t count)
      : texts_(texts),
        secure_(secure),
        count_(count),
        acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    if (secure_) {
      const std::string certs = LATENCY_CERTS;
      tls_.use_certificate_chain_file(certs + "/server.pem");
      tls_.use_private_key_file(certs + "/server.key", asio::ssl::context::pem);
    }
    thread_ = std::thread([this] {
      try {
        serve();
      } catch (const std::exception& e) {
        if (!stopping_) std::fprintf(stderr, "sender: %s\n", e.what());
      }
    });
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    stopping_ = true;
    // Wakes a blocking accept or write on the sender's thread (closing there would race it).
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (const int fd = connection_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  // When update n was due; only valid once the first update was sent.
  Clock::time_point due(std::int64_t n) const {
    return Clock::time_point(Clock::duration(start_.load())) + n * SEND_EVERY;
  }
  bool started() const { return start_.load() != 0; }
  // How far behind its schedule the sender was at its worst (the client's reads hold it back
  // through TCP's window).
  Clock::duration most_behind() const { return Clock::duration(most_behind_.load()); }

 private:
  template <class Stream>
  void play(websocket::stream<Stream>& ws) {
    ws.accept();
    ws.text(true);
    ws.write(asio::buffer(texts_.snapshot));
    const auto start = Clock::now() + 200ms;
    start_ = start.time_since_epoch().count();
    for (std::int64_t n = 0; n < count_ && !stopping_; ++n) {
      const auto due = start + n * SEND_EVERY;
      std::this_thread::sleep_until(due);
      const std::string text = texts_.update(n);
      most_behind_ = std::max(most_behind_.load(), (Clock::now() - due).count());
      ws.write(asio::buffer(text));
    }
    // Held open: the client reads on until the loop has seen the last text.
    while (!stopping_) std::this_thread::sleep_for(10ms);
  }

  void serve() {
    tcp::socket socket(io_);
    acceptor_.accept(socket);
    socket.set_option(tcp::no_delay(true));
    connection_ = socket.native_handle();
    if (!secure_) {
      websocket::stream<tcp::socket> ws(std::move(socket));
      play(ws);
      return;
    }
    websocket::stream<asio::ssl::stream<tcp::socket>> ws(std::move(socket), tls_);
    ws.next_layer().handshake(asio::ssl::stream_base::server);
    play(ws);
  }

  const Texts& texts_;
  const bool secure_;
  const std::int64_t count_;
  asio::io_context io_;
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  tcp::acceptor acceptor_;
  std::atomic<int> connection_{-1};
  std::atomic<bool> stopping_{false};
  std::atomic<Clock::rep> start_{0};
  std::atomic<Clock::rep> most_behind_{0};
  std::thread thread_;
};

struct Figures {
  std::vector<double> ms;  // one latency per text, sorted
  double most_behind_ms = 0;
  bool complete = false;
};

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

Figures run_case(const Texts& texts, bool secure, bool gather, std::chrono::seconds length) {
  const std::int64_t count = UPDATES_PER_SECOND * length.count();
  Sender sender(texts, secure, count);
  const std::string url =
      std::string(secure ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(sender.port()) + "/";

  auto app = scanner::make_shared_app(50);
  scanner::feed::FeedSink sink = scanner::app_sink(app);
  if (!gather) sink.may_gather = false;
  asio::io_context io;
  asio::co_spawn(io, scanner::feed::ws_consumer_loop(url, std::move(sink)), asio::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&io] { io.run(); });

  // The main loop, as far as the feed can tell: a wait of LOOP_WAIT, told beforehand, then a
  // read of what a frame shows.
  Figures f;
  std::int64_t seen = -1;
  const auto give_up = Clock::now() + length + 30s;
  auto turn_start = Clock::now();
  while (seen < count - 1 && Clock::now() < give_up) {
    const auto wait_start = Clock::now();
    app->will_read({wait_start + LOOP_WAIT, LOOP_WAIT + (wait_start - turn_start)});
    std::this_thread::sleep_until(wait_start + LOOP_WAIT);
    turn_start = Clock::now();
    std::int64_t now_seen = seen;
    {
      std::lock_guard lock(app->mutex);
      (void)app->app.rows_between(0, 50);
      if (app->app.rows.contains("LAT")) now_seen = app->app.rows.at("LAT").vol;
    }
    if (now_seen > seen && sender.started()) {
      for (std::int64_t n = std::max(seen + 1, WARM_UP); n <= now_seen; ++n)
        f.ms.push_back(std::chrono::duration<double, std::milli>(turn_start - sender.due(n)).count());
      seen = now_seen;
    }
  }
  f.complete = seen == count - 1;
  f.most_behind_ms = std::chrono::duration<double, std::milli>(sender.most_behind()).count();
  io.stop();
  for (auto& w : workers) w.join();
  std::sort(f.ms.begin(), f.ms.end());
  return f;
}

struct Case {
  const char* name;
  bool secure;
  bool gather;
};
constexpr Case CASES[] = {
    {"ws", false, true},
    {"wss", true, true},
    {"wss-no-gather", true, false},
};

}  // namespace

int main(int argc, char** argv) {
  std::chrono::seconds length{20};
  int rounds = 1;
  std::vector<const Case*> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      length = std::chrono::seconds(std::atoi(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      const auto it =
          std::find_if(std::begin(CASES), std::end(CASES), [&](const Case& c) { return arg == c.name; });
      if (it == std::end(CASES)) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--rounds N] [ws|wss|wss-no-gather]...\n", argv[0]);
        return 2;
      }
      chosen.push_back(&*it);
    }
  }
  if (chosen.empty())
    for (const auto& c : CASES) chosen.push_back(&c);

  const Texts texts;
  std::printf("%zu-byte updates, %d a second (%.1f MB/s), a loop read every %lld ms, %lld s a case\n",
              texts.update(0).size(), UPDATES_PER_SECOND,
              static_cast<double>(texts.update(0).size()) * UPDATES_PER_SECOND / 1e6,
              static_cast<long long>(LOOP_WAIT.count()), static_cast<long long>(length.count()));
  std::printf("%-14s %7s %8s %8s %8s %8s %14s\n", "case", "texts", "p50 ms", "p90 ms", "p99 ms", "max ms",
              "sender behind");
  for (int round = 0; round < rounds; ++round) {
    for (const Case* c : chosen) {
      const Figures f = run_case(texts, c->secure, c->gather, length);
      std::printf("%-14s %7zu %8.1f %8.1f %8.1f %8.1f %11.1f ms%s\n", c->name, f.ms.size(),
                  percentile(f.ms, 50), percentile(f.ms, 90), percentile(f.ms, 99),
                  f.ms.empty() ? 0.0 : f.ms.back(), f.most_behind_ms, f.complete ? "" : "  (incomplete)");
      std::fflush(stdout);
    }
  }
}
