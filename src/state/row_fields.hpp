#pragma once
// What the decoders and the tests know of a row type's fields, made from its table in
// state/records.hpp: an index per field in table order, its key, which fields are required, the
// field a key names, and one field reached by its index. Nothing here lists a field by hand.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "state/records.hpp"

namespace scanner {

namespace row_fields_detail {

inline constexpr bool REQUIRED = true;
inline constexpr bool OPTIONAL = false;

// A key of up to 7 bytes as one integer, its length in the top byte, so that finding the field
// is one switch over integers instead of a string comparison per candidate.
constexpr std::uint64_t pack_key(std::string_view k) {
  std::uint64_t v = std::uint64_t{k.size()} << 56;
  for (std::size_t i = 0; i < k.size(); ++i) v |= std::uint64_t{static_cast<unsigned char>(k[i])} << (8 * i);
  return v;
}

template <class T>
std::uint64_t load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The loads put the first byte lowest, as pack_key does, on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

inline constexpr std::size_t MIN_KEY = 2;
inline constexpr std::size_t MAX_KEY = 6;

// Loads of the exact widths, combined in registers (a narrow store read back wide would stall).
inline std::uint64_t load_short_key(std::string_view k) {
  const char* p = k.data();
  switch (k.size()) {
    case 2:
      return load<std::uint16_t>(p);
    case 3:
      return load<std::uint16_t>(p) | load<std::uint8_t>(p + 2) << 16;
    case 4:
      return load<std::uint32_t>(p);
    case 5:
      return load<std::uint32_t>(p) | load<std::uint8_t>(p + 4) << 32;
    case 6:
      return load<std::uint32_t>(p) | load<std::uint16_t>(p + 4) << 32;
    default:
      return 0;
  }
}

}  // namespace row_fields_detail

// RowFields<SymbolRow>, RowFields<AhRow>:
//   Field           the fields by index in table order, then COUNT
//   KEYS[f]         the field's JSON key
//   REQUIRED_MASK   the bits (1 << f) of the fields a row must have
//   of(key)         the field a key names, or COUNT (two fields of one key do not compile:
//                   their cases in its switch are the same)
//   visit(f, row, fn)            fn(row.<field f>); false for COUNT
//   all_of(a, b, fn)             fn(a.x, b.x) holds for every field x
//   for_each(fn)                 fn(field, key, &Row::x) for every field x
template <class Row>
struct RowFields;

#define SCANNER_FIELD_INDEX(member, key, type, presence) member,
#define SCANNER_FIELD_KEY(member, key, type, presence) key,
#define SCANNER_FIELD_REQUIRED(member, key, type, presence) \
  | (row_fields_detail::presence ? std::uint32_t{1} << member : 0)
#define SCANNER_FIELD_OF_KEY(member, key, type, presence) \
  case row_fields_detail::pack_key(key):                  \
    return member;
#define SCANNER_FIELD_VISIT(member, key, type, presence) \
  case member:                                           \
    return fn(row.member);
#define SCANNER_FIELD_BOTH(member, key, type, presence) &&fn(a.member, b.member)
#define SCANNER_FIELD_EACH(member, key, type, presence) fn(member, std::string_view(key), &Row::member);

#define SCANNER_ROW_FIELDS_OF(RowType, TABLE)                                               \
  template <>                                                                               \
  struct RowFields<RowType> {                                                               \
    using Row = RowType;                                                                    \
    enum Field : unsigned { TABLE(SCANNER_FIELD_INDEX) COUNT };                             \
    static_assert(COUNT <= 32, "a row's fields are bits of one 32-bit mask");               \
    static constexpr std::string_view KEYS[] = {TABLE(SCANNER_FIELD_KEY)};                  \
    static constexpr std::uint32_t REQUIRED_MASK = 0 TABLE(SCANNER_FIELD_REQUIRED);         \
    static Field of(std::string_view k) {                                                   \
      if (k.size() < row_fields_detail::MIN_KEY || k.size() > row_fields_detail::MAX_KEY) { \
        return COUNT;                                                                       \
      }                                                                                     \
      switch (row_fields_detail::load_short_key(k) | std::uint64_t{k.size()} << 56) {       \
        TABLE(SCANNER_FIELD_OF_KEY)                                                         \
        default:                                                                            \
          return COUNT;                                                                     \
      }                                                                                     \
    }                                                                                       \
    template <class R, class Fn>                                                            \
    [[gnu::always_inline]] static bool visit(Field f, R& row, Fn&& fn) {                    \
      switch (f) {                                                                          \
        TABLE(SCANNER_FIELD_VISIT)                                                          \
        default:                                                                            \
          return false;                                                                     \
      }                                                                                     \
    }                                                                                       \
    template <class Fn>                                                                     \
    static bool all_of(const Row& a, const Row& b, Fn&& fn) {                               \
      return true TABLE(SCANNER_FIELD_BOTH);                                                \
    }                                                                                       \
    template <class Fn>                                                                     \
    static void for_each(Fn&& fn) {                                                         \
      TABLE(SCANNER_FIELD_EACH)                                                             \
    }                                                                                       \
  };

SCANNER_ROW_FIELDS_OF(SymbolRow, SCANNER_SYMBOL_ROW_FIELDS)
SCANNER_ROW_FIELDS_OF(AhRow, SCANNER_AH_ROW_FIELDS)

#undef SCANNER_ROW_FIELDS_OF
#undef SCANNER_FIELD_INDEX
#undef SCANNER_FIELD_KEY
#undef SCANNER_FIELD_REQUIRED
#undef SCANNER_FIELD_OF_KEY
#undef SCANNER_FIELD_VISIT
#undef SCANNER_FIELD_BOTH
#undef SCANNER_FIELD_EACH

namespace row_fields_detail {
template <class T>
bool same_bits(const T& a, const T& b) {
  return a == b;
}
inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
template <class T>
bool same_bits(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}
}  // namespace row_fields_detail

// Every field the same, numbers bit for bit: operator== counts -0 and +0 as equal, yet they are
// written "-0" and "0" in places.
template <class Row>
bool same_row_bits(const Row& a, const Row& b) {
  return RowFields<Row>::all_of(
      a, b, [](const auto& x, const auto& y) { return row_fields_detail::same_bits(x, y); });
}

// Keys the packed lookup can hold; a longer one would never be found.
template <class Row>
constexpr bool keys_fit() {
  for (const std::string_view k : RowFields<Row>::KEYS) {
    if (k.size() < row_fields_detail::MIN_KEY || k.size() > row_fields_detail::MAX_KEY) return false;
  }
  return true;
}
static_assert(keys_fit<SymbolRow>() && keys_fit<AhRow>(), "a row key must have 2 to 6 bytes");

}  // namespace scanner
