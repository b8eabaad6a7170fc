#pragma once
// scanner-record's command line: the feed options of scanner-tui, where to write, and when
// to stop.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "main/args.hpp"

namespace scanner::record {

inline constexpr const char* RECORD_COMMAND = "scanner-record";

struct RecordOptions {
  // url, protocol, quic_url and api_key as scanner-tui reads them; max_rows is unused.
  Args feed;
  std::string output;
  std::optional<double> duration;  // seconds
  std::optional<std::uint64_t> messages;
};

// The options, or how the process ends without recording (help, version, usage error).
std::variant<RecordOptions, ParseExit> parse_options(const std::vector<std::string>& argv);

}  // namespace scanner::record
