#pragma once
// The scanner rows keyed by symbol. Each row gets a small number, its id, when it is first
// stored: ids count up from 0 in the order rows arrive and stay with the row until the table is
// cleared, and a row never moves in memory while it is held. The rows lie in fixed-size chunks
// (no spare room beyond the last chunk, no copying on growth); a flat hash set of ids, hashed
// and compared by each row's own `sym`, finds a row by its symbol without a second copy of the
// symbol. Reading looks like a map from symbol to row: an entry is a pair of the symbol and the
// row, in id order.
//
// Writing a row also marks its id as touched, once until the marks are taken, so that whoever
// keeps figures derived from the rows can bring them up to date from the rows that changed.

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/records.hpp"

namespace scanner {

using RowId = std::uint32_t;

class RowTable {
  static constexpr std::size_t CHUNK_ROWS = 1024;
  using Chunk = std::vector<SymbolRow>;  // capacity CHUNK_ROWS from the start: never moves a row

  struct BySym {
    using is_transparent = void;
    const RowTable* table;
    std::size_t operator()(std::string_view s) const { return boost::hash<std::string_view>()(s); }
    std::size_t operator()(RowId id) const { return (*this)(std::string_view(table->row(id).sym)); }
    bool operator()(RowId a, RowId b) const { return a == b; }
    bool operator()(std::string_view a, RowId b) const { return a == table->row(b).sym; }
    bool operator()(RowId a, std::string_view b) const { return table->row(a).sym == b; }
  };
  using Index = boost::unordered_flat_set<RowId, BySym, BySym>;

 public:
  using value_type = std::pair<const std::string&, const SymbolRow&>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RowTable::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    struct pointer {
      value_type entry;
      const value_type* operator->() const { return &entry; }
    };

    const_iterator() = default;
    const_iterator(const RowTable* table, std::size_t id) : table_(table), id_(id) {}
    value_type operator*() const {
      const SymbolRow& r = table_->row(static_cast<RowId>(id_));
      return {r.sym, r};
    }
    pointer operator->() const { return {**this}; }
    const_iterator& operator++() {
      ++id_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++id_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return id_ == o.id_; }

   private:
    const RowTable* table_ = nullptr;
    std::size_t id_ = 0;
  };
  using iterator = const_iterator;

  RowTable() : index_(0, BySym{this}, BySym{this}) {}
  RowTable(const RowTable& other) : RowTable() { *this = other; }
  RowTable& operator=(const RowTable& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.size());
    for (const auto& entry : other) insert_or_assign(entry.second);
    return *this;
  }

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const SymbolRow& row(RowId id) const { return firsts_[id / CHUNK_ROWS][id % CHUNK_ROWS]; }

  const_iterator find(std::string_view sym) const {
    auto it = index_.find(sym);
    return it == index_.end() ? end() : const_iterator(this, *it);
  }
  bool contains(std::string_view sym) const { return index_.contains(sym); }
  std::optional<RowId> id_of(std::string_view sym) const {
    auto it = index_.find(sym);
    return it == index_.end() ? std::nullopt : std::optional<RowId>(*it);
  }
  const SymbolRow& at(std::string_view sym) const {
    auto it = index_.find(sym);
    if (it == index_.end()) throw std::out_of_range("no row with that symbol");
    return row(*it);
  }

  // Stores the row under its own symbol, replacing the whole row stored there before, and
  // marks it touched.
  void insert_or_assign(SymbolRow&& row) {
    if (auto it = index_.find(std::string_view(row.sym)); it != index_.end()) {
      mutable_row(*it) = std::move(row);
      touch(*it);
    } else {
      const auto id = static_cast<RowId>(size_);
      if (id / CHUNK_ROWS == chunks_.size()) {
        chunks_.push_back(std::make_unique<Chunk>());
        chunks_.back()->reserve(CHUNK_ROWS);
        firsts_.push_back(chunks_.back()->data());
      }
      chunks_[id / CHUNK_ROWS]->push_back(std::move(row));
      ++size_;
      touched_flag_.push_back(false);
      index_.insert(id);
      touch(id);
    }
  }
  void insert_or_assign(const SymbolRow& row) { insert_or_assign(SymbolRow(row)); }

  // Removes every row, starting the ids afresh, and keeps the storage for the rows that follow.
  // Every row held afterwards counts as touched, and so does the clearing itself.
  void clear() {
    index_.clear();
    for (auto& chunk : chunks_) chunk->clear();
    size_ = 0;
    touched_.clear();
    touched_flag_.clear();
    all_touched_ = true;
    ++clears_;
  }
  void reserve(std::size_t n) {
    index_.reserve(n);
    touched_flag_.reserve(n);
  }

  // How many times the table was cleared: ids taken before a clear name other rows after it.
  std::uint64_t clears() const { return clears_; }
  // The ids written since the marks were last taken (each once), and the marks taken; after a
  // clear they are not listed, since every row held counts as touched (see clears()). The
  // marks are bookkeeping, not content: taking them leaves the table as it was.
  std::vector<RowId> take_touched() const {
    all_touched_ = false;
    for (RowId id : touched_) touched_flag_[id] = false;
    return std::exchange(touched_, {});
  }

 private:
  SymbolRow& mutable_row(RowId id) { return firsts_[id / CHUNK_ROWS][id % CHUNK_ROWS]; }
  void touch(RowId id) {
    if (all_touched_ || touched_flag_[id]) return;
    touched_flag_[id] = true;
    touched_.push_back(id);
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  // Each chunk's storage, which its capacity keeps in place: finding a row reads this small
  // array instead of first loading a chunk's own vector from elsewhere in memory.
  std::vector<SymbolRow*> firsts_;
  std::size_t size_ = 0;
  Index index_;
  mutable std::vector<RowId> touched_;
  mutable std::vector<bool> touched_flag_;
  mutable bool all_touched_ = false;
  std::uint64_t clears_ = 0;
};

}  // namespace scanner
