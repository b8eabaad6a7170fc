// The whole-board row lists the indexes are held to: the top-N selection (select_rows) beside
// the literal copy-sort-cut algorithm (literal_rows).
//
// BM_GetRows/N/T and BM_GetRowsLiteral/N/T: N rows held, tab index T (0 Volume, 3 Gaps),
// max_rows 50, empty search. BM_GetRowsSearch/N and BM_GetRowsSearchLiteral/N: the Volume
// tab with a search text that matches some names and no symbol.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "reference/literal_rows.hpp"
#include "reference/select_rows.hpp"
#include "state/app.hpp"
#include "state/tabs.hpp"

namespace scanner {
namespace {

// Times two ways of picking the rows to show from a whole board: select_rows, which is passed the
// row store, tab, upper-cased search text and row limit, and literal_rows, which is handed the App
// itself. Each benchmark builds its board before the timed loop, and the loop only reads it.
// Boards of the same size come out identical, so the figures of the two ways can be compared size
// by size.
constexpr std::size_t MAX_ROWS = 50;
// Symbols have at most five letters in a row, so none can contain this, while one name ending in
// five does.
constexpr const char* NAME_ONLY_QUERY = "holdings";  // longer than any symbol

// Seeding with n makes the board repeatable, but adding, dropping or reordering a draw changes the
// values that follow.
App make_app(std::size_t n) {
  static const char* name_words[] = {"Alpha",  "Northern", "Pacific", "Global",
                                     "Energy", "Micro",    "Bio",     "Trust"};
  static const char* name_ends[] = {" Inc", " Corp", " Holdings", " Ltd", " Soci\xC3\xA9t\xC3\xA9"};
  std::mt19937_64 rng(n);
  auto pick = [&rng](std::uint64_t k) { return static_cast<std::size_t>(rng() % k); };
  std::normal_distribution<double> pct(0.0, 4.0);

  App app(MAX_ROWS);
  app.rows.reserve(n);
  // Counts rows held rather than turns taken, so the board ends with exactly n distinct symbols.
  while (app.rows.size() < n) {
    SymbolRow r;
    const std::size_t len = 1 + pick(5);
    for (std::size_t i = 0; i < len; ++i) r.sym += static_cast<char>('A' + pick(26));
    // Short symbols repeat often, and insert_or_assign would overwrite the earlier row. The
    // current size makes the suffix unique, since it grows with every insert: a second "A" drawn
    // at 1200 rows becomes "A.1200".
    if (app.rows.contains(r.sym)) {
      r.sym += '.';
      r.sym += std::to_string(app.rows.size());
    }
    r.name = std::string(name_words[pick(8)]) + " " + name_words[pick(8)] + name_ends[pick(5)];
    // One price in fifty is zero; the others run from 0.50 to 500.49, so a draw of 12345 gives
    // 123.95.
    r.last = pick(50) == 0 ? 0.0 : 0.5 + static_cast<double>(pick(50000)) / 100;
    if (pick(10) != 0) r.chg = std::round(pct(rng) * 100) / 100;
    if (pick(3) != 0) r.gap = std::round(pct(rng) * 100) / 100;
    r.vol = static_cast<std::int64_t>(pick(50'000'000));
    r.hodc = static_cast<std::uint32_t>(pick(4) == 0 ? pick(30) : 0);
    r.tc = static_cast<std::int64_t>(pick(100'000));
    r.vpm = static_cast<std::int64_t>(pick(1'000'000));
    app.rows.insert_or_assign(std::move(r));
  }
  return app;
}

// The whole-board selection (the reference the indexes are held to), not the indexed list.
void BM_SelectRows(benchmark::State& state) {
  App app = make_app(static_cast<std::size_t>(state.range(0)));
  app.active_tab = static_cast<std::size_t>(state.range(1));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        select_rows(app.rows, TABS[app.active_tab], to_upper(app.search_query), app.max_rows));
  // The rate is in rows held, not rows returned, which max_rows caps.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GetRowsLiteral(benchmark::State& state) {
  App app = make_app(static_cast<std::size_t>(state.range(0)));
  app.active_tab = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(literal_rows(app));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SelectRowsSearch(benchmark::State& state) {
  App app = make_app(static_cast<std::size_t>(state.range(0)));
  app.search_query = NAME_ONLY_QUERY;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        select_rows(app.rows, TABS[app.active_tab], to_upper(app.search_query), app.max_rows));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GetRowsSearchLiteral(benchmark::State& state) {
  App app = make_app(static_cast<std::size_t>(state.range(0)));
  app.search_query = NAME_ONLY_QUERY;
  for (auto _ : state) benchmark::DoNotOptimize(literal_rows(app));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void tab_args(benchmark::internal::Benchmark* b) {
  for (std::int64_t tab : {0, 3}) {
    // The row count goes first because the benchmarks read it from range(0) and the tab from
    // range(1).
    for (std::int64_t n : {1000, 10000, 100000}) b->Args({n, tab});
  }
}

BENCHMARK(BM_SelectRows)->Apply(tab_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRowsLiteral)->Apply(tab_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectRowsSearch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRowsSearchLiteral)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace scanner
