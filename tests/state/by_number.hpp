#pragma once
// An order for the id lists' tests: by a number per id, ties by id; its key is the number.

#include <cstdint>
#include <vector>

#include "state/row_table.hpp"

namespace scanner::test_orders {

struct ByNumber {
  const std::vector<std::uint64_t>* numbers;
  std::uint64_t key(RowId id) const { return (*numbers)[id]; }
  bool operator()(RowId a, RowId b) const {
    const std::uint64_t ka = key(a), kb = key(b);
    return ka != kb ? ka < kb : a < b;
  }
};

}  // namespace scanner::test_orders
