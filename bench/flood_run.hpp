#pragma once
// One flood as both flood benchmarks run it: the feed task on an io_context of two workers, as
// the program runs it, timed from the snapshot's rows being in the state until the feed reports
// the connection ended.

#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "flood_report.hpp"
#include "state/app.hpp"
#include "support/child_process.hpp"

namespace flood {

struct Run {
  bool snapshot_arrived = false;
  double seconds = 0;     // from the held rows in the state to connected false
  double client_cpu = 0;  // this process over those seconds
  double sim_cpu = 0;
  std::size_t rows_after = 0;
};

inline std::size_t rows_of(const scanner::SharedApp& app) {
  std::lock_guard lock(app->mutex);
  return app->app.rows.size();
}

inline Run run(boost::asio::awaitable<void> feed, const scanner::SharedApp& app, std::size_t held_rows,
               pid_t sim) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const auto connected = [&] {
    std::lock_guard lock(app->mutex);
    return app->app.connected;
  };
  boost::asio::io_context io;
  boost::asio::co_spawn(io, std::move(feed), boost::asio::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&io] { io.run(); });

  Run r;
  r.snapshot_arrived = test_support::wait_until([&] { return rows_of(app) == held_rows; }, 60s);
  if (r.snapshot_arrived) {
    const auto start = Clock::now();
    const double client_before = cpu_seconds_self(), sim_before = cpu_seconds_of(sim);
    while (connected()) std::this_thread::sleep_for(1ms);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.client_cpu = cpu_seconds_self() - client_before;
    r.sim_cpu = cpu_seconds_of(sim) - sim_before;
  }
  io.stop();
  for (auto& w : workers) w.join();
  r.rows_after = rows_of(app);
  return r;
}

}  // namespace flood
