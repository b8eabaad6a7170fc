#pragma once
// The recorder's progress line on standard error.

#include <chrono>
#include <cstdint>
#include <string>

namespace scanner::record {

struct Progress {
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;  // of the feed texts
  bool connected = false;
};

// One line without its end, for example
// "recording: connected, 1234 messages, 5.6 MB, 0:01:23 elapsed".
std::string progress_line(const Progress& progress, std::chrono::steady_clock::duration elapsed);

}  // namespace scanner::record
