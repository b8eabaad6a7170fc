#pragma once
// Row ids kept in an order given by the caller, with access by position: a list of sorted
// blocks of about a hundred ids each, and the count of ids before each block. Inserting or
// erasing one id finds its block by a binary search over the blocks, then its place in the
// block (a search by the order to insert, a scan for the id to erase), and shifts at most one
// block; reading the id at a position costs a binary search over the counts (brought up to date
// only as far as the position read).
//
// The order is passed to each call as `before`: `before(a, b)` is a strict total order on ids
// (ties already broken), and `before.key(id)` an unsigned 64-bit key that never decreases along
// it (before(a, b) implies key(a) <= key(b)). The order, keys included, must be the one the ids
// were inserted under. Each block's last id is kept with its key, so that finding the block of
// an id compares integers in one small array and calls `before` only where keys are equal.
// Ids are compared by key too, reading each id's key once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/row_table.hpp"

namespace scanner {

class OrderedIds {
 public:
  // Small blocks: the search in a block reads a key at each step from anywhere in memory, the
  // search over blocks reads the cached keys side by side. Blocks are built nearly full (memory
  // per id), with room for some insertions before a split.
  static constexpr std::size_t BLOCK_MAX = 128;
  static constexpr std::size_t BLOCK_FILL = 120;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void clear() {
    blocks_.clear();
    lasts_.clear();
    last_keys_.clear();
    starts_.clear();
    size_ = 0;
    starts_valid_ = 0;
  }

  // Replaces the contents by ids already in the order of `before`.
  template <class Before>
  void assign_sorted(const std::vector<RowId>& ids, const Before& before) {
    clear();
    for (std::size_t i = 0; i < ids.size(); i += BLOCK_FILL) {
      const std::size_t end = std::min(ids.size(), i + BLOCK_FILL);
      blocks_.emplace_back();
      blocks_.back().reserve(BLOCK_MAX);
      blocks_.back().assign(ids.begin() + static_cast<std::ptrdiff_t>(i),
                            ids.begin() + static_cast<std::ptrdiff_t>(end));
      lasts_.push_back(ids[end - 1]);
      last_keys_.push_back(before.key(ids[end - 1]));
    }
    size_ = ids.size();
  }

  template <class Before>
  void insert(RowId id, const Before& before) {
    const std::uint64_t key = before.key(id);
    if (blocks_.empty()) {  // no block is ever empty: the first id makes the first block
      blocks_.emplace_back();
      blocks_.back().reserve(BLOCK_MAX);
      blocks_.back().push_back(id);
      lasts_.assign(1, id);
      last_keys_.assign(1, key);
      size_ = 1;
      starts_valid_ = 0;
      return;
    }
    std::size_t b = block_for(id, key, before);
    if (b == blocks_.size()) --b;  // after every id: the end of the last block
    auto& block = blocks_[b];
    const auto it = place_in(block, id, key, before);
    if (it == block.end()) {
      lasts_[b] = id;
      last_keys_[b] = key;
    }
    block.insert(it, id);
    ++size_;
    if (block.size() >= BLOCK_MAX) split(b, before);
    invalidate_from(b);
  }

  // Erases the id if it is held (found by its place in the order); false if not.
  template <class Before>
  bool erase(RowId id, const Before& before) {
    const std::uint64_t key = before.key(id);
    const std::size_t b = block_for(id, key, before);
    if (b == blocks_.size()) return false;
    // The id is in this block if it is held anywhere: looking for it reads the block's ids in
    // sequence instead of the keys of ids from anywhere in memory.
    auto& block = blocks_[b];
    const auto it = std::find(block.begin(), block.end(), id);
    if (it == block.end()) return false;
    block.erase(it);
    --size_;
    if (block.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
      lasts_.erase(lasts_.begin() + static_cast<std::ptrdiff_t>(b));
      last_keys_.erase(last_keys_.begin() + static_cast<std::ptrdiff_t>(b));
      invalidate_from(b);
      return true;
    }
    if (lasts_[b] == id) {
      lasts_[b] = block.back();
      last_keys_[b] = before.key(block.back());
    }
    if (block.size() < BLOCK_MAX / 8 && b + 1 < blocks_.size() &&
        block.size() + blocks_[b + 1].size() <= BLOCK_FILL) {
      auto& next = blocks_[b + 1];
      block.insert(block.end(), next.begin(), next.end());
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1));
      lasts_[b] = lasts_[b + 1];
      last_keys_[b] = last_keys_[b + 1];
      lasts_.erase(lasts_.begin() + static_cast<std::ptrdiff_t>(b + 1));
      last_keys_.erase(last_keys_.begin() + static_cast<std::ptrdiff_t>(b + 1));
    }
    invalidate_from(b);
    return true;
  }

  // The last id (the list is not empty).
  RowId last() const { return lasts_.back(); }

  // The id at `pos` (below size()).
  RowId at(std::size_t pos) const {
    const std::size_t b = block_at(pos);
    return blocks_[b][pos - starts_[b]];
  }

  // Calls f(id) for the positions [first, last) in order.
  template <class F>
  void for_each_in(std::size_t first, std::size_t last, F f) const {
    last = std::min(last, size_);
    if (first >= last) return;
    auto b = block_at(first);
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
  // The first block whose last id is not before `id` (whose key is `key`); blocks_.size() when
  // every id is before it.
  template <class Before>
  std::size_t block_for(RowId id, std::uint64_t key, const Before& before) const {
    std::size_t first = 0;
    std::size_t count = lasts_.size();
    while (count > 0) {
      const std::size_t half = count / 2;
      const std::size_t mid = first + half;
      const std::uint64_t k = last_keys_[mid];
      if (k < key || (k == key && before(lasts_[mid], id))) {
        first = mid + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return first;
  }

  // The first place in `block` whose id is not before `id` (whose key is `key`). The search
  // narrows the range eightfold at a time, reading the keys of seven ids at once, so that the
  // reads from anywhere in memory overlap instead of waiting for each other.
  template <class Before>
  static std::vector<RowId>::iterator place_in(std::vector<RowId>& block, RowId id, std::uint64_t key,
                                               const Before& before) {
    constexpr std::size_t WAYS = 8;
    const auto is_before = [&](RowId other, std::uint64_t other_key) {
      return other_key < key || (other_key == key && before(other, id));
    };
    // Ids below lo are before `id`, ids from hi on are not.
    std::size_t lo = 0;
    std::size_t hi = block.size();
    while (hi - lo > WAYS) {
      const std::size_t step = (hi - lo) / WAYS;
      std::uint64_t keys[WAYS - 1];
      for (std::size_t j = 0; j < WAYS - 1; ++j) keys[j] = before.key(block[lo + (j + 1) * step]);
      std::size_t n = 0;  // the sampled ids before `id` come first
      while (n < WAYS - 1 && is_before(block[lo + (n + 1) * step], keys[n])) ++n;
      if (n < WAYS - 1) hi = lo + (n + 1) * step;
      if (n > 0) lo += n * step + 1;
    }
    std::uint64_t keys[WAYS];
    for (std::size_t j = 0; j < hi - lo; ++j) keys[j] = before.key(block[lo + j]);
    std::size_t n = 0;
    while (lo + n < hi && is_before(block[lo + n], keys[n])) ++n;
    return block.begin() + static_cast<std::ptrdiff_t>(lo + n);
  }

  template <class Before>
  void split(std::size_t b, const Before& before) {
    std::vector<RowId> upper;
    upper.reserve(BLOCK_MAX);
    auto& block = blocks_[b];
    upper.assign(block.begin() + static_cast<std::ptrdiff_t>(block.size() / 2), block.end());
    block.resize(block.size() / 2);
    lasts_.insert(lasts_.begin() + static_cast<std::ptrdiff_t>(b), block.back());
    last_keys_.insert(last_keys_.begin() + static_cast<std::ptrdiff_t>(b), before.key(block.back()));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(upper));
  }

  void invalidate_from(std::size_t b) { starts_valid_ = std::min(starts_valid_, b); }

  // The block holding `pos` (below size()). The counts before blocks are brought up to date
  // only as far as that block: a frame reads the first screenful, and a change deep in a list
  // should not cost a pass over every block after it.
  std::size_t block_at(std::size_t pos) const {
    starts_.resize(blocks_.size());
    while (starts_valid_ < blocks_.size() &&
           (starts_valid_ == 0 || starts_[starts_valid_ - 1] + blocks_[starts_valid_ - 1].size() <= pos)) {
      const std::size_t b = starts_valid_++;
      starts_[b] = b == 0 ? 0 : starts_[b - 1] + blocks_[b - 1].size();
    }
    const auto valid_end = starts_.begin() + static_cast<std::ptrdiff_t>(starts_valid_);
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), valid_end, pos) - starts_.begin()) - 1;
  }

  std::vector<std::vector<RowId>> blocks_;
  // The last id of each block and its key, side by side, so that finding a block reads no block.
  std::vector<RowId> lasts_;
  std::vector<std::uint64_t> last_keys_;
  // starts_[b]: the ids before block b; correct below starts_valid_.
  mutable std::vector<std::size_t> starts_;
  mutable std::size_t starts_valid_ = 0;
  std::size_t size_ = 0;
};

}  // namespace scanner
