#pragma once
// Two decoded messages alike to the bit, field by field over each row type's table. operator==
// counts 0.0 and -0.0 as equal; two decoders of the same text must not differ even there.

#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "state/records.hpp"
#include "state/row_fields.hpp"

namespace scanner::testing {

template <class Row>
bool same_row(const Row& a, const Row& b) {
  return same_row_bits(a, b);
}

inline bool same_message(const WsMessage& a, const WsMessage& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Ping>) {
          return true;
        } else {
          const auto& other = std::get<M>(b).symbols;
          if (m.symbols.size() != other.size()) return false;
          for (std::size_t i = 0; i < other.size(); ++i) {
            if (!same_row(m.symbols[i], other[i])) return false;
          }
          return true;
        }
      },
      a);
}

}  // namespace scanner::testing
