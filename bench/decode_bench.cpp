// Feed decoding and state application, beside a plain simdjson parse of the same texts.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <random>
#include <string>

#include "state/app.hpp"
#include "state/decode.hpp"

namespace {

const char* const kSectors[] = {
    "Technology",  "Energy",     "Utilities", "Healthcare", "Financial Services", "Communication Services",
    "Industrials", "Real Estate"};

// A realistic row with all 15 fields present.
std::string row_json(std::mt19937_64& rng, std::size_t i) {
  std::uniform_real_distribution<double> price(0.5, 900), pct(-25, 25), rv(0.1, 12);
  char buf[512];
  const double last = price(rng);
  std::snprintf(buf, sizeof buf,
                "{\"sym\":\"S%05zu\",\"name\":\"Company %zu Holdings Inc\",\"last\":%.4f,\"chg\":%.3f,"
                "\"vol\":%llu,\"rvol\":%.2f,\"float\":%llu,\"gap\":%.3f,\"hod\":%.4f,\"hodc\":%u,"
                "\"dvol\":%.2f,\"mcap\":%.1f,\"sector\":\"%s\",\"tc\":%llu,\"vpm\":%llu}",
                i, i, last, pct(rng), static_cast<unsigned long long>(rng() % 50'000'000), rv(rng),
                static_cast<unsigned long long>(rng() % 900'000'000), pct(rng), last * 1.02,
                static_cast<unsigned>(rng() % 40), last * 1e6, last * 3e7, kSectors[i % 8],
                static_cast<unsigned long long>(rng() % 90'000),
                static_cast<unsigned long long>(rng() % 400'000));
  return buf;
}

std::string snapshot_json(std::size_t n) {
  std::mt19937_64 rng(42);
  std::string s = "{\"type\":\"snapshot\",\"symbols\":[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += row_json(rng, i);
  }
  return s + "]}";
}

void BM_DecodeSnapshot(benchmark::State& state) {
  const std::string text = snapshot_json(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto m = scanner::decode_ws_message(text);
    if (!m) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ParseOnly(benchmark::State& state) {
  const std::string text = snapshot_json(static_cast<std::size_t>(state.range(0)));
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root)) state.SkipWithError("did not parse");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ApplySnapshot(benchmark::State& state) {
  const std::string text = snapshot_json(static_cast<std::size_t>(state.range(0)));
  auto shared = scanner::make_shared_app(50);
  for (auto _ : state) scanner::apply_ws_message(shared, text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ApplySnapshot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One-row updates with N rows held: the cost must not grow with N.
void BM_ApplyUpdate(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto shared = scanner::make_shared_app(50);
  scanner::apply_ws_message(shared, snapshot_json(n));
  std::mt19937_64 rng(7);
  std::vector<std::string> updates;
  for (std::size_t i = 0; i < 256; ++i)
    updates.push_back("{\"type\":\"update\",\"symbols\":[" + row_json(rng, (i * 7919) % n) + "]}");
  std::size_t k = 0;
  for (auto _ : state) scanner::apply_ws_message(shared, updates[k++ & 255]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ApplyUpdate)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
