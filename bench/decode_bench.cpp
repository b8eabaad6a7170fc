// Feed decoding beside simdjson's raw DOM parse of the same texts, and applying to the state.
//
// Three shapes of text (bench/feed_texts.hpp): snapshots of 1 000 and 10 000 rows, and one-row
// updates (a cycle of 256 different ones). BM_Decode* runs decode_ws_message, BM_TreeDecode*
// the general decoder alone, BM_RawParse* only parses the same texts with a reused DOM parser;
// the program prints decode as a share of the raw parse's speed per shape after the table.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "feed_texts.hpp"
#include "state/app.hpp"
#include "state/decode.hpp"

namespace {

constexpr std::size_t UPDATE_CYCLE = 256;

std::vector<std::string> one_row_updates(std::size_t held) {
  std::vector<std::string> updates;
  for (std::size_t i = 0; i < UPDATE_CYCLE; ++i) updates.push_back(feed_texts::update((i * 7919) % held, i));
  return updates;
}

std::int64_t total_bytes(const std::vector<std::string>& texts) {
  std::int64_t n = 0;
  for (const auto& t : texts) n += static_cast<std::int64_t>(t.size());
  return n;
}

template <class Run>
void over_texts(benchmark::State& state, const std::vector<std::string>& texts, Run run) {
  std::size_t k = 0;
  for (auto _ : state) {
    if (!run(texts[k])) state.SkipWithError("rejected");
    if (++k == texts.size()) k = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(texts) /
                          static_cast<std::int64_t>(texts.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

bool decode(const std::string& text) {
  auto m = scanner::decode_ws_message(text);
  benchmark::DoNotOptimize(m);
  return m.has_value();
}

// The general decoder alone: what a text costs that the direct reader leaves to it.
bool decode_via_tree(const std::string& text) {
  auto m = scanner::decode_ws_message_via_tree(text);
  benchmark::DoNotOptimize(m);
  return m.has_value();
}

struct RawParse {
  simdjson::dom::parser parser;
  bool operator()(const std::string& text) {
    simdjson::dom::element root;
    const bool ok = !parser.parse(text.data(), text.size()).get(root);
    benchmark::DoNotOptimize(root);
    return ok;
  }
};

void BM_DecodeSnapshot(benchmark::State& state) {
  over_texts(state, {feed_texts::snapshot(static_cast<std::size_t>(state.range(0)))}, decode);
}
void BM_RawParseSnapshot(benchmark::State& state) {
  over_texts(state, {feed_texts::snapshot(static_cast<std::size_t>(state.range(0)))}, RawParse());
}
void BM_DecodeUpdate(benchmark::State& state) {
  over_texts(state, one_row_updates(10'000), decode);
}
void BM_RawParseUpdate(benchmark::State& state) {
  over_texts(state, one_row_updates(10'000), RawParse());
}
void BM_TreeDecodeSnapshot(benchmark::State& state) {
  over_texts(state, {feed_texts::snapshot(static_cast<std::size_t>(state.range(0)))}, decode_via_tree);
}
void BM_TreeDecodeUpdate(benchmark::State& state) {
  over_texts(state, one_row_updates(10'000), decode_via_tree);
}
BENCHMARK(BM_DecodeSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawParseSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeUpdate);
BENCHMARK(BM_RawParseUpdate);
BENCHMARK(BM_TreeDecodeSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeDecodeUpdate);

// apply_ws_message of a snapshot of N rows: decoding, then clearing and storing under the lock.
void BM_ApplySnapshot(benchmark::State& state) {
  const std::string text = feed_texts::snapshot(static_cast<std::size_t>(state.range(0)));
  auto shared = scanner::make_shared_app(50);
  for (auto _ : state) scanner::apply_ws_message(shared, text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ApplySnapshot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// apply_ws_message of a one-row update with N rows held, decoding included: the cost must
// not grow with N.
void BM_ApplyWsUpdate(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto shared = scanner::make_shared_app(50);
  scanner::apply_ws_message(shared, feed_texts::snapshot(n));
  const auto updates = one_row_updates(n);
  std::size_t k = 0;
  for (auto _ : state) scanner::apply_ws_message(shared, updates[k++ % UPDATE_CYCLE]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ApplyWsUpdate)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
