#pragma once
// The terminal device itself: its size, and writes that do not give up half way.

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace term {

struct Size {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool operator==(const Size&) const = default;
};

// The size of the terminal behind `fd` (ioctl TIOCGWINSZ); throws std::system_error.
Size terminal_size(int fd);
// The same, or nothing when it cannot be read.
std::optional<Size> try_terminal_size(int fd) noexcept;

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes (and waiting
// for a non-blocking descriptor to take more); throws std::system_error.
void write_fully(int fd, std::string_view bytes);

}  // namespace term
