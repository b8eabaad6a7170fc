// One frame of the whole screen: a frame drawn into a 160 x 50 buffer plus the diff writer.
//
// BM_DrawFrame/N: N rows held, the Volume tab, max_rows 50, drawn from the board's indexes
// afresh (draw_frame: no line kept from the frame before). BM_DrawFrameLiteral/N: the same
// screen from whole-board scans (reference/literal_rows.hpp copies every row of the tab and
// stably sorts them all; reference_facts sorts every list of the summary whole).
// BM_DrawFrameUnicodeSymbols/N: BM_DrawFrame with one symbol in four ending in a character
// beyond ASCII. Counters: the bytes the diff writer emits for the first frame (the whole screen
// after a clear), for a frame that changed nothing, for one where one shown row's price changed,
// and for one scrolled by a line (every table line changes, its stripe too).

#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "reference/literal_rows.hpp"
#include "reference/reference_screen.hpp"
#include "state/app.hpp"
#include "term/diff.hpp"
#include "ui/screen.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace scanner {
namespace {

constexpr std::uint16_t WIDTH = 160;
constexpr std::uint16_t HEIGHT = 50;
constexpr std::size_t MAX_ROWS = 50;

// Endings of the symbols of BM_DrawFrameUnicodeSymbols: a Latin letter, an unassigned code
// point, an emoji of Unicode 15, a CJK ideograph.
constexpr const char* UNICODE_ENDINGS[] = {"\u00C9", "\u0378", "\U0001FAE8", "\u4E2D"};

SharedApp make_shared(std::size_t n, bool unicode_symbols = false) {
  static const char* sectors[] = {
      "Technology",  "Energy",      "Healthcare",        "Financial Services", "Utilities",
      "Industrials", "Real Estate", "Consumer Cyclical", "Materials",          "Communication Services"};
  std::mt19937_64 rng(n);
  auto pick = [&rng](std::uint64_t k) { return static_cast<std::size_t>(rng() % k); };
  std::normal_distribution<double> pct(0.0, 4.0);
  auto shared = make_shared_app(MAX_ROWS);
  App& app = shared->app;
  app.connected = true;
  app.rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    SymbolRow r;
    // 'S', not "S": g++ 12 takes a one-letter literal + std::string for an overlapping copy of
    // impossible size (-Wrestrict, GCC bug 105329).
    r.sym = 'S' + std::to_string(i);
    if (unicode_symbols && i % 4 == 0) r.sym += UNICODE_ENDINGS[(i / 4) % std::size(UNICODE_ENDINGS)];
    r.name = "Company " + std::to_string(i);
    r.last = pick(50) == 0 ? 0.0 : 0.5 + static_cast<double>(pick(50000)) / 100;
    if (pick(10) != 0) r.chg = std::round(pct(rng) * 100) / 100;
    if (pick(3) != 0) r.gap = std::round(pct(rng) * 100) / 100;
    if (pick(2) != 0) r.rvol = static_cast<double>(pick(500)) / 100;
    r.vol = static_cast<std::int64_t>(pick(50'000'000));
    r.hod = r.last * 1.01;
    r.hodc = static_cast<std::uint32_t>(pick(4) == 0 ? pick(30) : 0);
    r.dvol = r.last * static_cast<double>(r.vol);
    if (pick(8) != 0) r.sector = sectors[pick(10)];
    r.tc = static_cast<std::int64_t>(pick(100'000));
    r.vpm = static_cast<std::int64_t>(pick(1'000'000));
    app.rows.insert_or_assign(std::move(r));
  }
  return shared;
}

void draw_frame_literal(term::Buffer& buf, const SharedApp& shared) {
  const ScreenAreas areas = screen_areas(buf.area());
  std::lock_guard lock(shared->mutex);
  draw_summary(buf, areas.summary, reference_facts(shared->app));
  const auto copies = literal_rows(shared->app);
  std::vector<const SymbolRow*> rows;
  rows.reserve(copies.size());
  for (const auto& r : copies) rows.push_back(&r);
  draw_table_box(buf, areas.table, shared->app, std::span<const SymbolRow* const>(rows));
}

// Draws frames the way the terminal object does: a blank back buffer, the step, the diff
// against the previous frame, then the buffers swap.
template <class Step>
void run_frames(benchmark::State& state, Step step, bool unicode_symbols = false) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SharedApp shared = make_shared(n, unicode_symbols);
  const term::Rect area{0, 0, WIDTH, HEIGHT};
  term::Buffer front(area);
  term::Buffer back(area);
  auto frame_bytes = [&] {
    back.reset();
    step(back, shared);
    const std::string out = term::render_diff(front, back);
    std::swap(front, back);
    return out.size();
  };
  // The first frame, like the program's, knows nothing of the screen: it clears it and draws
  // every cell that is not blank.
  step(back, shared);
  const std::size_t first = term::render_diff(term::Buffer{}, back).size();
  std::swap(front, back);

  for (auto _ : state) benchmark::DoNotOptimize(frame_bytes());

  const std::size_t idle = frame_bytes();
  {
    // The price of the first row shown on the Volume tab moves by one cent.
    std::lock_guard lock(shared->mutex);
    const auto shown = shared->app.get_rows();
    if (!shown.empty()) {
      SymbolRow moved = *shown.front();
      moved.last += 0.01;
      shared->app.rows.insert_or_assign(std::move(moved));
    }
  }
  const std::size_t one_price = frame_bytes();
  {
    std::lock_guard lock(shared->mutex);
    shared->app.scroll = 1;
  }
  const std::size_t scroll = frame_bytes();
  state.counters["first_bytes"] = static_cast<double>(first);
  state.counters["idle_bytes"] = static_cast<double>(idle);
  state.counters["one_price_bytes"] = static_cast<double>(one_price);
  state.counters["scroll_bytes"] = static_cast<double>(scroll);
  state.counters["rows"] = static_cast<double>(n);
}

void BM_DrawFrame(benchmark::State& state) {
  run_frames(state, [](term::Buffer& buf, const SharedApp& shared) { draw_frame(buf, shared); });
}

void BM_DrawFrameUnicodeSymbols(benchmark::State& state) {
  run_frames(
      state, [](term::Buffer& buf, const SharedApp& shared) { draw_frame(buf, shared); }, true);
}

void BM_DrawFrameLiteral(benchmark::State& state) {
  run_frames(state, [](term::Buffer& buf, const SharedApp& shared) { draw_frame_literal(buf, shared); });
}

// The main loop's turn after one update message of one row, as the program runs it: the row
// is applied, the Screen finds the App changed and draws the whole frame, the diff is written.
// BM_IdleTurn/N: a turn in which nothing changed (the Screen keeps the frame).
void BM_DrawFrameAfterOneRow(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SharedApp shared = make_shared(n);
  Screen screen(shared);
  const term::Rect area{0, 0, WIDTH, HEIGHT};
  term::Buffer front(area);
  term::Buffer back(area);
  std::vector<SymbolRow> changed;
  {
    std::lock_guard lock(shared->mutex);
    for (const auto& [sym, row] : shared->app.rows) {
      if (changed.size() == 256) break;
      changed.push_back(row);
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    SymbolRow row = changed[i++ % changed.size()];
    row.vol += static_cast<std::int64_t>(i);
    row.chg = row.chg ? *row.chg + 0.01 : 0.01;
    apply_message(shared, Update{{std::move(row)}});
    if (!screen.unchanged()) {
      back.reset();
      screen.draw(back);
      benchmark::DoNotOptimize(term::render_diff(front, back));
      std::swap(front, back);
    }
  }
  state.counters["rows"] = static_cast<double>(n);
}

// Updates of rows picked at random among all N, folded into the indexes 64 at a time as a
// frame would after a busy feed, without drawing: the cost of moving rows through the ordered
// indexes when their keys are not in cache. Reported per row.
void BM_FoldRandomRows(benchmark::State& state) {
  constexpr std::size_t BATCH = 64;
  const auto n = static_cast<std::size_t>(state.range(0));
  const SharedApp shared = make_shared(n);
  std::vector<SymbolRow> rows;
  {
    std::lock_guard lock(shared->mutex);
    for (const auto& [sym, row] : shared->app.rows) rows.push_back(row);
    shared->app.fold_written_rows();
  }
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    Update update;
    for (std::size_t i = 0; i < BATCH; ++i) {
      SymbolRow row = rows[rng() % rows.size()];
      row.vol = static_cast<std::int64_t>(rng() % 50'000'000);
      row.chg = static_cast<double>(static_cast<std::int64_t>(rng() % 2000) - 1000) / 100;
      row.tc = static_cast<std::int64_t>(rng() % 100'000);
      row.vpm = static_cast<std::int64_t>(rng() % 1'000'000);
      row.dvol = row.last * static_cast<double>(row.vol);
      update.symbols.push_back(std::move(row));
    }
    apply_message(shared, std::move(update));
    std::lock_guard lock(shared->mutex);
    benchmark::DoNotOptimize(&shared->app.fold_written_rows());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
  state.counters["rows"] = static_cast<double>(n);
}

void BM_IdleTurn(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SharedApp shared = make_shared(n);
  Screen screen(shared);
  term::Buffer buf(term::Rect{0, 0, WIDTH, HEIGHT});
  screen.draw(buf);
  for (auto _ : state) benchmark::DoNotOptimize(screen.unchanged());
}

BENCHMARK(BM_DrawFrameAfterOneRow)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FoldRandomRows)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleTurn)->Arg(100000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DrawFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrameUnicodeSymbols)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrameLiteral)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace scanner
