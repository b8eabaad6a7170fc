#pragma once
// The feed records: what one scanner row, one after-hours row and one feed message hold.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "state/inline_text.hpp"

namespace scanner {

// The fields of each row type, one line each: member, JSON key, type, REQUIRED or OPTIONAL (a
// key the row may leave out; a null is allowed where the type is optional). The members below,
// the keys the decoders know, their required-field checks and the tests' comparison of two rows
// are all made from these lines (state/row_fields.hpp), so a field is added here and nowhere
// else. A scanner row's fields are in the order the feed writes its keys, which the direct
// reader tries first.
#define SCANNER_SYMBOL_ROW_FIELDS(X)                        \
  X(sym, "sym", std::string, REQUIRED)                      \
  X(name, "name", InlineText, OPTIONAL)                     \
  X(last, "last", double, REQUIRED)                         \
  X(chg, "chg", std::optional<double>, OPTIONAL)            \
  X(vol, "vol", std::int64_t, REQUIRED)                     \
  X(rvol, "rvol", std::optional<double>, OPTIONAL)          \
  X(float_, "float", std::optional<std::int64_t>, OPTIONAL) \
  X(gap, "gap", std::optional<double>, OPTIONAL)            \
  X(hod, "hod", double, REQUIRED)                           \
  X(hodc, "hodc", std::uint32_t, REQUIRED)                  \
  X(dvol, "dvol", double, REQUIRED)                         \
  X(mcap, "mcap", std::optional<double>, OPTIONAL)          \
  X(sector, "sector", InlineText, OPTIONAL)                 \
  X(tc, "tc", std::int64_t, REQUIRED)                       \
  X(vpm, "vpm", std::int64_t, REQUIRED)

#define SCANNER_AH_ROW_FIELDS(X)                        \
  X(sym, "sym", std::string, REQUIRED)                  \
  X(name, "name", std::optional<std::string>, OPTIONAL) \
  X(last, "last", double, REQUIRED)                     \
  X(prev, "prev", double, REQUIRED)                     \
  X(chg, "chg", double, REQUIRED)                       \
  X(vol, "vol", std::int64_t, REQUIRED)                 \
  X(dvol, "dvol", double, REQUIRED)

#define SCANNER_ROW_MEMBER(member, key, type, presence) type member{};

// Names and sectors are InlineText: most need no allocation, and nothing is shared between
// rows or threads.
struct SymbolRow {
  SCANNER_SYMBOL_ROW_FIELDS(SCANNER_ROW_MEMBER)
  bool operator==(const SymbolRow&) const = default;
};

struct AhRow {
  SCANNER_AH_ROW_FIELDS(SCANNER_ROW_MEMBER)
  bool operator==(const AhRow&) const = default;
};

#undef SCANNER_ROW_MEMBER

struct Snapshot {
  std::vector<SymbolRow> symbols;
  bool operator==(const Snapshot&) const = default;
};
struct Update {
  std::vector<SymbolRow> symbols;
  bool operator==(const Update&) const = default;
};
struct AfterHoursGainers {
  std::vector<AhRow> symbols;
  bool operator==(const AfterHoursGainers&) const = default;
};
struct Ping {
  bool operator==(const Ping&) const = default;
};

using WsMessage = std::variant<Snapshot, Update, AfterHoursGainers, Ping>;

}  // namespace scanner
