#pragma once
// Two decoded messages alike to the bit. operator== counts 0.0 and -0.0 as equal; two decoders
// of the same text must not differ even there.

#include <bit>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "state/records.hpp"

namespace scanner::testing {

inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

inline bool same_row(const SymbolRow& a, const SymbolRow& b) {
  return a == b && same_bits(a.last, b.last) && same_bits(a.chg, b.chg) && same_bits(a.rvol, b.rvol) &&
         same_bits(a.gap, b.gap) && same_bits(a.hod, b.hod) && same_bits(a.dvol, b.dvol) &&
         same_bits(a.mcap, b.mcap);
}

inline bool same_row(const AhRow& a, const AhRow& b) {
  return a == b && same_bits(a.last, b.last) && same_bits(a.prev, b.prev) && same_bits(a.chg, b.chg) &&
         same_bits(a.dvol, b.dvol);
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
