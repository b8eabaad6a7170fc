#pragma once
// One recording: the feed client of the chosen transport, its texts into the script file,
// until the limit or a signal.

#include "base/error.hpp"
#include "options.hpp"

namespace scanner::record {

// Records until --duration, --messages, SIGINT or SIGTERM, then closes the file. Fails only
// when the file cannot be written; feed failures are retried as in scanner-tui and never end
// the recording.
Status record(const RecordOptions& options);

}  // namespace scanner::record
