#pragma once
// A generated market that moves while playbacks read it. One Market is shared by every
// connection of every server; all members are thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

class Market {
 public:
  Market(std::size_t symbols, std::uint64_t seed);

  std::size_t size() const { return stocks_.size(); }

  // A "snapshot" feed text with every symbol.
  std::string snapshot_text();
  // Moves `rows` randomly chosen symbols (price, volume, activity, new highs) and returns an
  // "update" feed text with their new rows.
  std::string update_text(std::size_t rows);
  // Moves the after-hours movers a little and returns the "afterhours" feed text.
  std::string afterhours_text();

 private:
  struct Stock {
    std::string sym;
    std::string name;
    std::string sector;
    double prev_close = 0;
    double open = 0;
    double last = 0;
    double hod = 0;
    std::uint32_t hodc = 0;
    std::int64_t vol = 0;
    std::int64_t avg_vol = 0;
    std::int64_t float_shares = 0;
    std::int64_t tc = 0;
    bool halted = false;  // last stays 0
    int sparse = 0;       // 0: every field; 1: optional fields missing; 2: optional fields null
  };
  struct AfterHours {
    std::size_t stock;
    double last;
    std::int64_t vol;
  };

  void move(Stock& stock);
  void append_row(std::string& out, const Stock& stock) const;
  double elapsed_minutes() const;

  std::mutex mutex_;
  std::mt19937_64 rng_;
  std::vector<Stock> stocks_;
  std::vector<AfterHours> afterhours_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace sim
