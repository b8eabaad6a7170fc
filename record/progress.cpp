/*
 * Formats the recorder's counters as one line of text, with sizes in decimal units and the time as
 * hours, minutes and seconds.
 */
#include "progress.hpp"

#include <cstdio>

namespace scanner::record {
namespace {

std::string size_text(std::uint64_t bytes) {
  char buf[32];
  if (bytes < 1000) {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1'000'000) {
    // Units step by 1000, not 1024: 1500 bytes give "1.5 kB" and 1,234,567 give "1.2 MB".
    std::snprintf(buf, sizeof buf, "%.1f kB", static_cast<double>(bytes) / 1e3);
  } else if (bytes < 1'000'000'000) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / 1e9);
  }
  return buf;
}

}  // namespace

std::string progress_line(const Progress& p, std::chrono::steady_clock::duration elapsed) {
  // The cast drops the fraction of a second. 3725 seconds print as 1:02:05, and hours are not
  // wrapped at 24, so a day and a half shows 36:00:00.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  char time[32];
  std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return std::string("recording: ") + (p.connected ? "connected" : "connecting") + ", " +
         std::to_string(p.messages) + (p.messages == 1 ? " message, " : " messages, ") + size_text(p.bytes) +
         ", " + time + " elapsed";
}

}  // namespace scanner::record
