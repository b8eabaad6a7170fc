#pragma once
// The feed records: what one scanner row, one after-hours row and one feed message hold.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "state/inline_text.hpp"

namespace scanner {

struct SymbolRow {
  std::string sym;
  InlineText name;  // most names need no allocation
  double last = 0;
  std::optional<double> chg;
  std::int64_t vol = 0;
  std::optional<double> rvol;
  std::optional<std::int64_t> float_;  // JSON key "float"
  std::optional<double> gap;
  double hod = 0;
  std::uint32_t hodc = 0;
  double dvol = 0;
  std::optional<double> mcap;
  InlineText sector;  // held in the row like the name: nothing shared between rows or threads
  std::int64_t tc = 0;
  std::int64_t vpm = 0;

  bool operator==(const SymbolRow&) const = default;
};

struct AhRow {
  std::string sym;
  std::optional<std::string> name;
  double last = 0;
  double prev = 0;
  double chg = 0;
  std::int64_t vol = 0;
  double dvol = 0;

  bool operator==(const AhRow&) const = default;
};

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
