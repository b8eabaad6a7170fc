#pragma once
// Row ids kept in an order given by the caller, with access by position: a list of sorted
// blocks of a few hundred ids each, and the count of ids before each block. Inserting or
// erasing one id costs two binary searches (over the blocks, then in one block) and a shift of
// at most one block; reading the id at a position costs a binary search over the counts. The
// order is passed to each call as `before(a, b)`, a strict total order on ids (ties already
// broken), and must be the order the ids were inserted under.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/row_table.hpp"

namespace scanner {

class OrderedIds {
 public:
  // Blocks are built nearly full (memory per id), with room for some insertions before a split.
  static constexpr std::size_t BLOCK_MAX = 512;
  static constexpr std::size_t BLOCK_FILL = 480;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void clear() {
    blocks_.clear();
    lasts_.clear();
    starts_.clear();
    size_ = 0;
  }

  // Replaces the contents by ids already in order.
  void assign_sorted(const std::vector<RowId>& ids) {
    clear();
    for (std::size_t i = 0; i < ids.size(); i += BLOCK_FILL) {
      const std::size_t end = std::min(ids.size(), i + BLOCK_FILL);
      blocks_.emplace_back();
      blocks_.back().reserve(BLOCK_MAX);
      lasts_.push_back(ids[end - 1]);
      blocks_.back().assign(ids.begin() + static_cast<std::ptrdiff_t>(i),
                            ids.begin() + static_cast<std::ptrdiff_t>(end));
    }
    size_ = ids.size();
    starts_valid_ = 0;
  }

  template <class Before>
  void insert(RowId id, Before before) {
    if (blocks_.empty()) {  // no block is ever empty: the first id makes the first block
      blocks_.emplace_back();
      blocks_.back().reserve(BLOCK_MAX);
      blocks_.back().push_back(id);
      lasts_.assign(1, id);
      size_ = 1;
      starts_valid_ = 0;
      return;
    }
    std::size_t b = block_for(id, before);
    if (b == blocks_.size()) --b;  // after every id: the end of the last block
    auto& block = blocks_[b];
    block.insert(std::lower_bound(block.begin(), block.end(), id, before), id);
    lasts_[b] = block.back();
    ++size_;
    if (block.size() >= BLOCK_MAX) split(b);
    invalidate_from(b);
  }

  // Erases the id if it is held (found by its place in the order); false if not.
  template <class Before>
  bool erase(RowId id, Before before) {
    const std::size_t b = block_for(id, before);
    if (b == blocks_.size()) return false;
    auto& block = blocks_[b];
    auto it = std::lower_bound(block.begin(), block.end(), id, before);
    if (it == block.end() || *it != id) return false;
    block.erase(it);
    --size_;
    if (block.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
      lasts_.erase(lasts_.begin() + static_cast<std::ptrdiff_t>(b));
      invalidate_from(b);
      return true;
    }
    lasts_[b] = block.back();
    if (block.size() < BLOCK_MAX / 8 && b + 1 < blocks_.size() &&
        block.size() + blocks_[b + 1].size() <= BLOCK_FILL) {
      auto& next = blocks_[b + 1];
      block.insert(block.end(), next.begin(), next.end());
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1));
      lasts_[b] = block.back();
      lasts_.erase(lasts_.begin() + static_cast<std::ptrdiff_t>(b + 1));
    }
    invalidate_from(b);
    return true;
  }

  // The id at `pos` (below size()).
  RowId at(std::size_t pos) const {
    refresh_starts();
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    const auto b = static_cast<std::size_t>(it - starts_.begin()) - 1;
    return blocks_[b][pos - starts_[b]];
  }

  // Calls f(id) for the positions [first, last) in order.
  template <class F>
  void for_each_in(std::size_t first, std::size_t last, F f) const {
    last = std::min(last, size_);
    if (first >= last) return;
    refresh_starts();
    auto b =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), first) - starts_.begin()) -
        1;
    std::size_t i = first - starts_[b];
    for (std::size_t pos = first; pos < last; ++pos) {
      if (i == blocks_[b].size()) ++b, i = 0;
      f(blocks_[b][i++]);
    }
  }
  template <class F>
  void for_each(F f) const {
    for (const auto& block : blocks_)
      for (RowId id : block) f(id);
  }

 private:
  // The first block whose last id is not before `id`; blocks_.size() when every id is before it.
  template <class Before>
  std::size_t block_for(RowId id, Before& before) const {
    const auto it =
        std::partition_point(lasts_.begin(), lasts_.end(), [&](RowId last) { return before(last, id); });
    return static_cast<std::size_t>(it - lasts_.begin());
  }
  void split(std::size_t b) {
    std::vector<RowId> upper;
    upper.reserve(BLOCK_MAX);
    auto& block = blocks_[b];
    upper.assign(block.begin() + static_cast<std::ptrdiff_t>(block.size() / 2), block.end());
    block.resize(block.size() / 2);
    lasts_[b] = block.back();
    lasts_.insert(lasts_.begin() + static_cast<std::ptrdiff_t>(b + 1), upper.back());
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(upper));
  }

  void invalidate_from(std::size_t b) { starts_valid_ = std::min(starts_valid_, b); }

  void refresh_starts() const {
    starts_.resize(blocks_.size());
    for (std::size_t b = starts_valid_; b < blocks_.size(); ++b)
      starts_[b] = b == 0 ? 0 : starts_[b - 1] + blocks_[b - 1].size();
    starts_valid_ = blocks_.size();
  }

  std::vector<std::vector<RowId>> blocks_;
  // The last id of each block, side by side, so that finding a block reads no block.
  std::vector<RowId> lasts_;
  // starts_[b]: the ids before block b; correct below starts_valid_.
  mutable std::vector<std::size_t> starts_;
  mutable std::size_t starts_valid_ = 0;
  std::size_t size_ = 0;
};

}  // namespace scanner
