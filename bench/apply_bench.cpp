// Storing decoded rows in the state: what apply_ws_message does under the lock.
//
// BM_ApplyUpdate/N: one decoded one-row update applied with N rows held (lock, lookup by
// symbol, the row moved in, the replaced row freed). The updates are decoded ahead in
// batches, outside the timed region.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "feed_texts.hpp"
#include "state/app.hpp"
#include "state/decode.hpp"

namespace {

constexpr std::size_t BATCH = 4096;

void BM_ApplyUpdate(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto shared = scanner::make_shared_app(50);
  scanner::apply_ws_message(shared, feed_texts::snapshot(n));
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 256; ++i) texts.push_back(feed_texts::update((i * 7919) % n, i));

  std::vector<scanner::WsMessage> batch;
  auto refill = [&] {
    batch.clear();
    for (std::size_t i = 0; i < BATCH; ++i)
      batch.push_back(*scanner::decode_ws_message(texts[i % texts.size()]));
  };
  refill();
  std::size_t k = 0;
  for (auto _ : state) {
    if (k == BATCH) {
      state.PauseTiming();
      refill();
      k = 0;
      state.ResumeTiming();
    }
    scanner::apply_message(shared, std::move(batch[k++]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  if (shared->app.rows.size() != n) state.SkipWithError("an update changed the number of rows");
}
BENCHMARK(BM_ApplyUpdate)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
