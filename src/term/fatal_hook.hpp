#pragma once
// The process-wide hook that gives the terminal back before an unrecoverable failure is
// reported, and the signals that end the process with the terminal restored.

namespace term {

// While it exists: std::terminate and the fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) give the terminal back (restore_after_fault: raw mode off, the alternate screen and
// mouse capture left, once however many of them follow one another), then go on to whatever
// was installed before (the previous terminate handler, or the previous signal
// disposition, which is the default action unless someone set another). SIGTERM, SIGHUP and
// SIGINT restore the terminal, show the cursor and end the process with 128 + the signal
// number. The destructor puts every previous handler back. One at a time per process.
class FatalHook {
 public:
  FatalHook();
  ~FatalHook();
  FatalHook(const FatalHook&) = delete;
  FatalHook& operator=(const FatalHook&) = delete;
};

}  // namespace term
