#pragma once
// The scanner rows keyed by symbol. The rows are stored in one flat hash table keyed on each
// row's own `sym`, so no second copy of the symbol is kept as a key; lookups take a
// string_view and build no key string. Reading looks like a map from symbol to row: an entry
// is a pair of the symbol and the row.

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "state/records.hpp"

namespace scanner {

class RowTable {
  struct BySym {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return boost::hash<std::string_view>()(s); }
    std::size_t operator()(const SymbolRow& r) const { return (*this)(std::string_view(r.sym)); }
    bool operator()(const SymbolRow& a, const SymbolRow& b) const { return a.sym == b.sym; }
    bool operator()(std::string_view a, const SymbolRow& b) const { return a == b.sym; }
    bool operator()(const SymbolRow& a, std::string_view b) const { return a.sym == b; }
  };
  using Set = boost::unordered_flat_set<SymbolRow, BySym, BySym>;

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
    explicit const_iterator(Set::const_iterator it) : it_(it) {}
    value_type operator*() const { return {it_->sym, *it_}; }
    pointer operator->() const { return {**this}; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++it_;
      return old;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    Set::const_iterator it_;
  };
  using iterator = const_iterator;

  const_iterator begin() const { return const_iterator(set_.begin()); }
  const_iterator end() const { return const_iterator(set_.end()); }
  std::size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }

  const_iterator find(std::string_view sym) const { return const_iterator(set_.find(sym)); }
  bool contains(std::string_view sym) const { return set_.contains(sym); }
  const SymbolRow& at(std::string_view sym) const {
    auto it = set_.find(sym);
    if (it == set_.end()) throw std::out_of_range("no row with that symbol");
    return *it;
  }

  // Stores the row under its own symbol, replacing the whole row stored there before.
  void insert_or_assign(SymbolRow&& row) {
    if (auto it = set_.find(std::string_view(row.sym)); it != set_.end()) {
      // The element is const only to protect its key; the new row has the same symbol, so
      // the table's order is unchanged.
      const_cast<SymbolRow&>(*it) = std::move(row);
    } else {
      set_.insert(std::move(row));
    }
  }
  void insert_or_assign(const SymbolRow& row) { insert_or_assign(SymbolRow(row)); }

  // Removes every row and keeps the table's storage for the rows that follow.
  void clear() { set_.clear(); }
  void reserve(std::size_t n) { set_.reserve(n); }

 private:
  Set set_;
};

}  // namespace scanner
