#pragma once
// The terminal taken over as a full screen, and given back exactly once: in order on the quit
// path, or from a fatal-error hook.

#include <termios.h>

#include <optional>

namespace term {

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

// Raw mode on the input, the alternate screen and mouse capture on the output. The screen is
// given back once, by whichever comes first: restore(), the destructor, or
// restore_after_fault(). Given back in order it also shows the cursor, which every drawn
// frame hides. One at a time per process.
class Session {
 public:
  // Throws std::system_error, with whatever was switched on switched off again, and
  // std::logic_error when another Session holds the terminal.
  Session(int in_fd, int out_fd);
  // Gives the terminal back unless that has happened; errors are ignored here, so that an
  // error on its way out lands on a usable terminal.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The quit path: raw mode off, then leave the alternate screen, mouse capture off, cursor
  // shown. The screen commands are written even when raw mode cannot be switched off; the
  // first failure is thrown (std::system_error) after both were tried. Later calls do nothing.
  void restore();

 private:
  int out_fd_;
  std::optional<RawMode> raw_;
};

enum class ShowCursor : bool { No, Yes };

// For a fatal-error hook, including a signal handler: async-signal-safe (tcsetattr and write
// only, no lock, no heap); preserves errno. Switches raw mode off from the state saved by the
// live RawMode, then, if a Session holds the screen, leaves the alternate screen and mouse
// capture (and shows the cursor when asked), stopping at the first write that fails. Each
// part happens at most once: a second call, say from the SIGABRT that follows a terminate
// handler, writes nothing, since leaving the alternate screen twice puts the cursor back to
// where it stood at start-up and the shell's prompt would overwrite the error report.
void restore_after_fault(ShowCursor cursor) noexcept;

}  // namespace term
