// How long a frame holds the App's lock when it finds a snapshot of N rows: the Screen's draw
// folds the rows into the indexes, which builds every index afresh. The feed cannot apply and
// the loop cannot handle a key meanwhile.
//
// BM_LockHeldAtRebuild/N: the time the draw holds the lock (manual time), per snapshot. Counter
// give_back_ms: handing the heap's freed memory back to the system right after, without the
// lock, as the main loop does after a large board was built.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/memory.hpp"
#include "state/app.hpp"
#include "term/buffer.hpp"
#include "ui/screen.hpp"

namespace scanner {
namespace {

std::vector<SymbolRow> snapshot_rows(std::size_t n) {
  static const char* sectors[] = {"Technology", "Energy", "Healthcare", "Utilities", "Materials"};
  std::mt19937_64 rng(n);
  auto pick = [&rng](std::uint64_t k) { return static_cast<std::size_t>(rng() % k); };
  std::normal_distribution<double> pct(0.0, 4.0);
  std::vector<SymbolRow> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    SymbolRow r;
    r.sym = "S";  // appended, not added: g++ 12 warns falsely of an overlap in "S" + text
    r.sym += std::to_string(i);
    std::string name = "Company ";
    name += std::to_string(i);
    r.name = name;
    r.last = pick(50) == 0 ? 0.0 : 0.5 + static_cast<double>(pick(50000)) / 100;
    if (pick(10) != 0) r.chg = std::round(pct(rng) * 100) / 100;
    if (pick(3) != 0) r.gap = std::round(pct(rng) * 100) / 100;
    r.vol = static_cast<std::int64_t>(pick(50'000'000));
    r.hodc = static_cast<std::uint32_t>(pick(4) == 0 ? pick(30) : 0);
    r.dvol = r.last * static_cast<double>(r.vol);
    if (pick(8) != 0) r.sector = sectors[pick(5)];
    r.tc = static_cast<std::int64_t>(pick(100'000));
    r.vpm = static_cast<std::int64_t>(pick(1'000'000));
    rows.push_back(std::move(r));
  }
  return rows;
}

void BM_LockHeldAtRebuild(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<SymbolRow> rows = snapshot_rows(n);
  const SharedApp shared = make_shared_app(50);
  Screen screen(shared);
  term::Buffer buf(term::Rect{0, 0, 160, 50});
  double give_back = 0;
  for (auto _ : state) {
    apply_message(shared, Snapshot{rows});
    buf.reset();
    const auto start = Clock::now();
    screen.draw(buf);  // holds the lock from start to end
    const auto drawn = Clock::now();
    memory::give_back_freed_memory();
    give_back += std::chrono::duration<double>(Clock::now() - drawn).count();
    state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
  }
  state.counters["give_back_ms"] = 1e3 * give_back / static_cast<double>(state.iterations());
}

BENCHMARK(BM_LockHeldAtRebuild)->Arg(100000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scanner
