#pragma once
// Two decoded messages alike to the bit, field by field over each row type's table. operator==
// counts 0.0 and -0.0 as equal; two decoders of the same text must not differ even there.

#include <bit>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "state/records.hpp"
#include "state/row_fields.hpp"

namespace scanner::testing {

template <class T>
bool same_value(const T& a, const T& b) {
  return a == b;
}

inline bool same_value(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

template <class T>
bool same_value(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || same_value(*a, *b));
}

template <class Row>
bool same_row(const Row& a, const Row& b) {
  return RowFields<Row>::all_of(a, b, [](const auto& x, const auto& y) { return same_value(x, y); });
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
