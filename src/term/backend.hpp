#pragma once
// The terminal session: raw mode, the mode-switching escape sequences, the size, and the
// restore that a fatal-signal handler may run.

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace term {

// The escape sequences of a full-screen session, in the order they are to be written.
namespace seq {
inline constexpr std::string_view ENTER_ALT_SCREEN = "\x1b[?1049h";
inline constexpr std::string_view LEAVE_ALT_SCREEN = "\x1b[?1049l";
// Button, drag and any-motion reports, in urxvt and SGR encodings.
inline constexpr std::string_view ENABLE_MOUSE = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
inline constexpr std::string_view DISABLE_MOUSE = "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
}  // namespace seq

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

// Raw mode on `fd` (the flags cfmakeraw sets) for the lifetime of the object; the state
// found at construction is put back exactly. Only one may exist at a time in a process:
// its saved state is also what restore_after_fault() restores.
class RawMode {
 public:
  // Throws std::system_error when the state cannot be read or raw mode cannot be set.
  explicit RawMode(int fd);
  // Restores if restore() has not run; errors are ignored here.
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // Puts the saved state back now; throws std::system_error. Later calls do nothing.
  void restore();
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// For a fatal-error hook, including a signal handler: async-signal-safe (it uses only
// tcsetattr and write, and touches no lock and no heap). Switches raw mode off from the
// state saved by the live RawMode (if there is one), then writes the leave-alternate-screen
// and the disable-mouse-capture sequences to `out_fd`, stopping at the first write that
// fails. Does not show the cursor. Preserves errno.
void restore_after_fault(int out_fd) noexcept;

}  // namespace term
