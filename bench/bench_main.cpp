// The benchmark program's entry: the usual console table, then each decoder benchmark's speed
// as a share of the raw parse of the same texts (BM_Decode<X> against BM_RawParse<X>), so the
// ratio comes from one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that the ratio lines of a log start with their text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the benchmark; a single run stands for itself.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.str();
      for (auto [prefix, slot] : {std::pair{"BM_Decode", 0}, std::pair{"BM_RawParse", 1}}) {
        const std::string p = prefix;
        if (name.compare(0, p.size(), p) == 0) cpu_[name.substr(p.size())][slot] = run.GetAdjustedCPUTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [shape, t] : cpu_) {
      if (t[0] > 0 && t[1] > 0)
        std::printf("decode%s: %.0f %% of the raw parse's speed\n", shape.c_str(), 100.0 * t[1] / t[0]);
    }
  }

 private:
  std::map<std::string, std::array<double, 2>> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
