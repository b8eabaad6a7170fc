// The QUIC flood: the same flood as the WebSocket one (bench/ws_flood), over QUIC. scanner-sim
// opens one unidirectional stream per one-row update as fast as the client's stream and
// flow-control credit allow while the client holds 10,000 rows; the figure is how fast the
// feed task applies them.
//
// Each iteration is one connection: scanner-sim plays a script of a 10,000-row snapshot, then
// 100,000 one-row updates of held symbols, then a close. The clock runs from the moment the
// snapshot is in the state to the moment the close has set connected to false.

#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <random>
#include <thread>

#include "../flood_report.hpp"
#include "../flood_rows.hpp"
#include "../flood_run.hpp"
#include "feed/quic_attempt.hpp"
#include "main/app_sink.hpp"
#include "state/app.hpp"
#include "state/decode.hpp"
#include "support/child_process.hpp"

namespace {

constexpr std::size_t HELD_ROWS = 10'000;
constexpr std::size_t UPDATES = 100'000;

using flood::full_row;
using flood::symbol;

struct FloodScript {
  std::string path;
  std::size_t update_bytes = 0;
  std::string last_text;  // the final update: the state must end with its row
};

const FloodScript& flood_script() {
  static const FloodScript script = [] {
    FloodScript s{std::string(FLOOD_DIR) + "/quic_flood.script", 0, {}};
    std::mt19937_64 rng(7);
    std::ofstream out(s.path, std::ios::binary);
    // The 10,000 rows are about 2.8 MB, more than one QUIC frame may carry (2,000,000 bytes), so
    // they arrive as a snapshot of the first half and an update of the second; the rows, and the
    // flood after them, are the same as in the WebSocket flood.
    out << R"({"type":"snapshot","symbols":[)";
    for (std::size_t i = 0; i < HELD_ROWS; ++i) {
      if (i == HELD_ROWS / 2)
        out << "]}\n"
            << R"({"type":"update","symbols":[)";
      out << (i % (HELD_ROWS / 2) ? "," : "") << full_row(i, rng);
    }
    out << "]}\n";
    std::uniform_int_distribution<std::size_t> held(0, HELD_ROWS - 1);
    for (std::size_t n = 0; n < UPDATES; ++n) {
      const std::string text = R"({"type":"update","symbols":[)" + full_row(held(rng), rng) + "]}";
      s.update_bytes += text.size();
      out << text << "\n";
      s.last_text = text;
    }
    out << "#!close flood done\n";
    return s;
  }();
  return script;
}

// apply: the real client; otherwise its sink only counts the texts: the client's frame reading
// alone, the ceiling of the real one.
void quic_flood(benchmark::State& state, bool apply) {
  const FloodScript& script = flood_script();
  const std::string certs = QUIC_FLOOD_CERTS;
  test_support::Server sim({SCANNER_SIM_PATH, "--ws-port", "0", "--wss-port", "0", "--quic-port", "0",
                            "--cert", certs + "/server.pem", "--key", certs + "/server.key", "--threads", "1",
                            "--script", script.path, "--script-end", "close", "--preencode"});
  const std::string url = "quic://127.0.0.1:" + std::to_string(sim.port("quic"));
  double client_cpu = 0, sim_cpu = 0;

  // The snapshot and the updates are 100,001 streams, one more than a connection takes before
  // it is replaced; the flood is measured on one connection.
  scanner::feed::QuicClientOptions options;
  options.streams_per_connection = 2 * UPDATES;
  std::atomic<std::size_t> texts = 0;

  for (auto _ : state) {
    auto app = scanner::make_shared_app(50);
    texts = 0;
    scanner::feed::FeedSink sink = scanner::app_sink(app);
    if (!apply) {
      // The snapshot is applied as usual, so that the flood starts from the same state.
      sink.on_text = [&texts, snapshot = std::move(sink.on_text)](std::string_view text) {
        if (texts.fetch_add(1, std::memory_order_relaxed) < 2) snapshot(text);
      };
    }
    const flood::Run run =
        flood::run(scanner::feed::quic_consumer_loop_with(url, "", std::move(sink), options), app, HELD_ROWS,
                   sim.process.pid());
    if (!run.snapshot_arrived) {
      state.SkipWithError("the snapshot never arrived");
      break;
    }
    client_cpu += run.client_cpu;
    sim_cpu += run.sim_cpu;
    if (run.rows_after != HELD_ROWS) state.SkipWithError("updates added rows");
    state.SetIterationTime(run.seconds);
    if (!apply) {
      if (texts != UPDATES + 2) state.SkipWithError("the flood did not arrive complete");
      continue;
    }
    // Streams are applied in order, so a flood that got through ends with the last update's row.
    const auto last = scanner::decode_ws_message(script.last_text);
    const auto& expected = std::get<scanner::Update>(*last).symbols.at(0);
    bool complete = false;
    {
      std::lock_guard lock(app->mutex);
      auto it = app->app.rows.find(expected.sym);
      complete = it != app->app.rows.end() && it->second == expected;
    }
    if (!complete) state.SkipWithError("the flood did not arrive complete");
  }
  flood::report(state, UPDATES, script.update_bytes, "client", client_cpu, sim_cpu);
}

void BM_QuicFlood(benchmark::State& state) {
  quic_flood(state, true);
}

void BM_QuicFloodFrameReader(benchmark::State& state) {
  quic_flood(state, false);
}

BENCHMARK(BM_QuicFlood)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuicFloodFrameReader)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
