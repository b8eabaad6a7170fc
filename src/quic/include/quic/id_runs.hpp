#pragma once
// A set of stream ids of one kind kept as runs of consecutive ids, so that a peer which
// floods thousands of streams in a row costs one entry, not one per stream.

#include <cstdint>
#include <iterator>
#include <map>

namespace scanner::quic {

class IdRuns {
 public:
  // Ids of one kind are `step` apart (4 for QUIC streams).
  explicit IdRuns(std::int64_t step) : step_(step) {}

  void insert(std::int64_t id) {
    auto next = runs_.upper_bound(id);
    if (next != runs_.begin()) {
      auto prev = std::prev(next);
      if (id <= prev->second) return;  // already in
      if (id == prev->second + step_) {
        prev->second = id;
        if (next != runs_.end() && next->first == id + step_) {
          prev->second = next->second;
          runs_.erase(next);
        }
        return;
      }
    }
    if (next != runs_.end() && next->first == id + step_) {
      const std::int64_t last = next->second;
      runs_.erase(next);
      runs_.emplace(id, last);
      return;
    }
    runs_.emplace(id, id);
  }

  // When `id` starts a run: removes the run and returns how many ids it held; else 0.
  std::uint64_t take_run_at(std::int64_t id) {
    auto it = runs_.find(id);
    if (it == runs_.end()) return 0;
    const auto count = static_cast<std::uint64_t>((it->second - it->first) / step_ + 1);
    runs_.erase(it);
    return count;
  }

  bool contains(std::int64_t id) const {
    auto next = runs_.upper_bound(id);
    return next != runs_.begin() && id <= std::prev(next)->second;
  }
  std::size_t runs() const { return runs_.size(); }

 private:
  std::int64_t step_;
  std::map<std::int64_t, std::int64_t> runs_;  // first id -> last id
};

}  // namespace scanner::quic
