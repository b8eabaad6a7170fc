#pragma once
// What both flood benchmarks measure beside the time: the CPU each side spent, and the
// counters that put it per message.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace flood {

inline double seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// This process, all threads.
inline double cpu_seconds_self() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return seconds(u);
}

// The calling thread alone.
inline double cpu_seconds_thread() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return seconds(u);
}

// Another process (the sim), from /proc.
inline double cpu_seconds_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // fields 3 to 13
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Items and bytes per iteration, and each side's CPU per flood and per million messages.
inline void report(benchmark::State& state, std::size_t messages, std::size_t bytes, const char* reader,
                   double reader_cpu, double sim_cpu) {
  const auto n = static_cast<std::int64_t>(state.iterations());
  const double per_flood = 1.0 / static_cast<double>(n);
  const double per_million = per_flood * 1e6 / static_cast<double>(messages);
  state.SetItemsProcessed(n * static_cast<std::int64_t>(messages));
  state.SetBytesProcessed(n * static_cast<std::int64_t>(bytes));
  state.counters[std::string(reader) + "_cpu_s"] = reader_cpu * per_flood;
  state.counters[std::string(reader) + "_cpu_s_per_M"] = reader_cpu * per_million;
  state.counters["sim_cpu_s"] = sim_cpu * per_flood;
  state.counters["sim_cpu_s_per_M"] = sim_cpu * per_million;
  state.counters["bytes_per_msg"] = static_cast<double>(bytes) / static_cast<double>(messages);
}

}  // namespace flood
