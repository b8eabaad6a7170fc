#pragma once
// Which field of a feed row a key names: shared by the decoders of feed texts.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace scanner::row_keys {

// Field identities by bit, for the duplicate check and the required-field check. A scanner
// row's bits follow the order the feed writes its keys in, which the direct reader relies on.
enum RowField : std::uint32_t {
  F_SYM = 1u << 0,
  F_NAME = 1u << 1,
  F_LAST = 1u << 2,
  F_CHG = 1u << 3,
  F_VOL = 1u << 4,
  F_RVOL = 1u << 5,
  F_FLOAT = 1u << 6,
  F_GAP = 1u << 7,
  F_HOD = 1u << 8,
  F_HODC = 1u << 9,
  F_DVOL = 1u << 10,
  F_MCAP = 1u << 11,
  F_SECTOR = 1u << 12,
  F_TC = 1u << 13,
  F_VPM = 1u << 14,
  F_PREV = 1u << 15,
  F_UNKNOWN = 0,
};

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

inline RowField field_of(std::string_view k) {
  if (k.size() < 2 || k.size() > 6) return F_UNKNOWN;
  switch (load_short_key(k) | std::uint64_t{k.size()} << 56) {
    case pack_key("sym"):
      return F_SYM;
    case pack_key("name"):
      return F_NAME;
    case pack_key("last"):
      return F_LAST;
    case pack_key("chg"):
      return F_CHG;
    case pack_key("vol"):
      return F_VOL;
    case pack_key("rvol"):
      return F_RVOL;
    case pack_key("float"):
      return F_FLOAT;
    case pack_key("gap"):
      return F_GAP;
    case pack_key("hod"):
      return F_HOD;
    case pack_key("hodc"):
      return F_HODC;
    case pack_key("dvol"):
      return F_DVOL;
    case pack_key("mcap"):
      return F_MCAP;
    case pack_key("sector"):
      return F_SECTOR;
    case pack_key("tc"):
      return F_TC;
    case pack_key("vpm"):
      return F_VPM;
    case pack_key("prev"):
      return F_PREV;
    default:
      return F_UNKNOWN;
  }
}

constexpr std::uint32_t SYMBOL_ROW_FIELDS = F_SYM | F_NAME | F_LAST | F_CHG | F_VOL | F_RVOL | F_FLOAT |
                                            F_GAP | F_HOD | F_HODC | F_DVOL | F_MCAP | F_SECTOR | F_TC |
                                            F_VPM;
constexpr std::uint32_t SYMBOL_ROW_REQUIRED = F_SYM | F_LAST | F_VOL | F_HOD | F_HODC | F_DVOL | F_TC | F_VPM;
constexpr std::uint32_t AH_ROW_FIELDS = F_SYM | F_NAME | F_LAST | F_PREV | F_CHG | F_VOL | F_DVOL;
constexpr std::uint32_t AH_ROW_REQUIRED = F_SYM | F_LAST | F_PREV | F_CHG | F_VOL | F_DVOL;

}  // namespace scanner::row_keys
