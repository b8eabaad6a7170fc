// The WebSocket flood: scanner-sim sends one-row update messages as fast as loopback takes
// them while the client holds 10,000 rows; the figure is how fast the feed task applies them.
//
// Each iteration is one connection: scanner-sim plays a script of a 10,000-row snapshot, then
// 100,000 one-row updates of held symbols, then a Close. The sim encodes the frames once at
// start-up (--preencode) and writes them in large batches, so that it costs next to nothing.
// BM_WsFlood: the clock runs from the moment the snapshot is in the state to the moment the
// Close has set connected to false. BM_WsFloodNullReader: the same traffic into a reader that
// only counts the bytes, the ceiling the sender and loopback set for the client.

#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "../flood_report.hpp"
#include "../flood_rows.hpp"
#include "../flood_run.hpp"
#include "feed/ws_client.hpp"
#include "main/app_sink.hpp"
#include "state/app.hpp"
#include "support/child_process.hpp"

namespace {

// FLOOD_SIM names another scanner-sim, so that an older client can be measured against the
// same sender.
std::string sim_path() {
  const char* other = std::getenv("FLOOD_SIM");
  return other ? other : SCANNER_SIM_PATH;
}

constexpr std::size_t HELD_ROWS = 10'000;
constexpr std::size_t UPDATES = 100'000;

using flood::full_row;
using flood::symbol;

struct FloodScript {
  std::string path;
  std::size_t update_bytes = 0;
  std::size_t snapshot_wire_bytes = 0;  // the snapshot's frame, header included
  std::size_t update_wire_bytes = 0;    // every update frame, headers included
};

std::size_t frame_size(std::size_t payload) {
  return payload + 2 + (payload < 126 ? 0 : payload <= 0xffff ? 2 : 8);
}

const FloodScript& flood_script() {
  static const FloodScript script = [] {
    FloodScript s{std::string(FLOOD_DIR) + "/ws_flood.script", 0};
    std::mt19937_64 rng(7);
    std::ofstream out(s.path, std::ios::binary);
    std::string snapshot = R"({"type":"snapshot","symbols":[)";
    // Appended piece by piece: g++ 12 takes (i ? "," : "") + std::string for an overlapping copy of
    // impossible size (-Wrestrict, GCC bug 105329), and the temporary string was not needed.
    for (std::size_t i = 0; i < HELD_ROWS; ++i) {
      if (i) snapshot += ',';
      snapshot += full_row(i, rng);
    }
    snapshot += "]}";
    s.snapshot_wire_bytes = frame_size(snapshot.size());
    out << snapshot << "\n";
    std::uniform_int_distribution<std::size_t> held(0, HELD_ROWS - 1);
    for (std::size_t n = 0; n < UPDATES; ++n) {
      const std::string text = R"({"type":"update","symbols":[)" + full_row(held(rng), rng) + "]}";
      s.update_bytes += text.size();
      s.update_wire_bytes += frame_size(text.size());
      out << text << "\n";
    }
    out << "#!close flood done\n";
    return s;
  }();
  return script;
}

// apply: the real client; otherwise, after the snapshot, its sink only counts the texts: the
// client's WebSocket reading alone.
void ws_flood(benchmark::State& state, bool apply) {
  const FloodScript& script = flood_script();
  test_support::Server sim({sim_path(), "--ws-port", "0", "--threads", "1", "--script", script.path,
                            "--script-end", "close", "--preencode"});
  const std::string url = "ws://127.0.0.1:" + std::to_string(sim.port("ws")) + "/";
  double client_cpu = 0, sim_cpu = 0;

  for (auto _ : state) {
    auto app = scanner::make_shared_app(50);
    std::atomic<std::size_t> texts = 0;
    scanner::feed::FeedSink sink = scanner::app_sink(app);
    if (!apply) {
      sink.on_text = [&texts, snapshot = std::move(sink.on_text)](std::string_view text) {
        if (texts.fetch_add(1, std::memory_order_relaxed) == 0) snapshot(text);
      };
    }
    const flood::Run run =
        flood::run(scanner::feed::ws_consumer_loop(url, std::move(sink)), app, HELD_ROWS, sim.process.pid());
    if (!run.snapshot_arrived) {
      state.SkipWithError("the snapshot never arrived");
      break;
    }
    client_cpu += run.client_cpu;
    sim_cpu += run.sim_cpu;
    if (run.rows_after != HELD_ROWS) state.SkipWithError("updates added rows");
    // The snapshot, the updates, and the Close's reason.
    if (!apply && texts != UPDATES + 2) state.SkipWithError("the flood did not arrive complete");
    state.SetIterationTime(run.seconds);
  }
  flood::report(state, UPDATES, script.update_bytes, "client", client_cpu, sim_cpu);
}

void BM_WsFlood(benchmark::State& state) {
  ws_flood(state, true);
}

void BM_WsFloodReadOnly(benchmark::State& state) {
  ws_flood(state, false);
}

// The same traffic into a reader that does the opening handshake by hand and then only counts
// bytes: what the sender and loopback allow, the ceiling of BM_WsFlood.
void BM_WsFloodNullReader(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  namespace asio = boost::asio;
  const FloodScript& script = flood_script();
  test_support::Server sim({sim_path(), "--ws-port", "0", "--threads", "1", "--script", script.path,
                            "--script-end", "close", "--preencode"});
  const auto port = static_cast<unsigned short>(sim.port("ws"));
  double reader_cpu = 0, sim_cpu = 0;
  std::vector<char> chunk(std::size_t{1} << 20);

  for (auto _ : state) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    std::string head;
    std::size_t received = 0;
    for (;;) {
      const std::size_t n = socket.read_some(asio::buffer(chunk));
      head.append(chunk.data(), n);
      if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
        received = head.size() - end - 4;
        break;
      }
    }
    while (received < script.snapshot_wire_bytes) received += socket.read_some(asio::buffer(chunk));
    const auto start = Clock::now();
    const double reader_before = flood::cpu_seconds_thread(),
                 sim_before = flood::cpu_seconds_of(sim.process.pid());
    const std::size_t total = script.snapshot_wire_bytes + script.update_wire_bytes;
    while (received < total) received += socket.read_some(asio::buffer(chunk));
    const auto end = Clock::now();
    reader_cpu += flood::cpu_seconds_thread() - reader_before;
    sim_cpu += flood::cpu_seconds_of(sim.process.pid()) - sim_before;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  flood::report(state, UPDATES, script.update_bytes, "reader", reader_cpu, sim_cpu);
}

BENCHMARK(BM_WsFlood)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsFloodReadOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsFloodNullReader)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
