// Resident memory per row held: the process's RSS before and after one snapshot of N realistic
// rows (bench/feed_texts.hpp) is applied, from a thread of its own as the feed task does, with
// the snapshot's text held throughout so that only the state and what the allocator keeps of
// the decoding are counted. The board's indexes are built then on the main thread, as frames
// build them, with every tab shown once so that all eight lists are held (the most they hold).
//
//   row-memory [N]      (N defaults to 100000)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../feed_texts.hpp"
#include "state/app.hpp"
#include "state/tabs.hpp"

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const std::string text = feed_texts::snapshot(n);
  auto shared = scanner::make_shared_app(50);

  const long before = resident_kib();
  std::thread feed([&] { scanner::apply_ws_message(shared, text); });
  feed.join();
  {
    std::lock_guard lock(shared->mutex);
    for (std::size_t tab = 0; tab < scanner::TABS.size(); ++tab) {
      shared->app.active_tab = tab;
      shared->app.get_rows();
    }
  }
  const long after = resident_kib();

  const std::size_t held = shared->app.rows.size();
  if (held != n) {
    std::fprintf(stderr, "the snapshot was not applied whole: %zu of %zu rows\n", held, n);
    return 1;
  }
  std::printf("rows %zu, snapshot text %.1f MB, sizeof(SymbolRow) %zu\n", n,
              static_cast<double>(text.size()) / 1e6, sizeof(scanner::SymbolRow));
  std::printf("VmRSS before %ld KiB, after %ld KiB: %.0f bytes per row\n", before, after,
              static_cast<double>(after - before) * 1024.0 / static_cast<double>(n));
  return 0;
}
