#include "term/fatal_hook.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <exception>
#include <stdexcept>

#include "term/session.hpp"

namespace term {

namespace {

// Signal handlers can reach nothing else: these are the process's only globals.
constexpr std::array<int, 5> FAULT_SIGNALS = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::array<int, 3> END_SIGNALS = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_previous_fault[FAULT_SIGNALS.size()];
struct sigaction g_previous_end[END_SIGNALS.size()];
std::terminate_handler g_previous_terminate = nullptr;
bool g_installed = false;

void on_fault_signal(int sig) {
  restore_after_fault(ShowCursor::No);
  // Hand the signal on: with the previous disposition back in place, the signal raised here
  // is delivered as soon as this handler returns (a fault that came from an instruction
  // simply happens again when it is re-run).
  for (std::size_t i = 0; i < FAULT_SIGNALS.size(); ++i)
    if (FAULT_SIGNALS[i] == sig) ::sigaction(sig, &g_previous_fault[i], nullptr);
  ::raise(sig);
}

void on_end_signal(int sig) {
  restore_after_fault(ShowCursor::Yes);
  ::_exit(128 + sig);
}

// The previous handler prints the report and aborts; the SIGABRT that follows finds the
// terminal already given back and leaves the report alone.
void on_terminate() {
  restore_after_fault(ShowCursor::No);
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void install(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  ::sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(sig, &sa, previous);
}

}  // namespace

FatalHook::FatalHook() {
  if (g_installed) throw std::logic_error("FatalHook: already installed");
  g_installed = true;
  g_previous_terminate = std::set_terminate(on_terminate);
  for (std::size_t i = 0; i < FAULT_SIGNALS.size(); ++i)
    install(FAULT_SIGNALS[i], on_fault_signal, &g_previous_fault[i]);
  for (std::size_t i = 0; i < END_SIGNALS.size(); ++i)
    install(END_SIGNALS[i], on_end_signal, &g_previous_end[i]);
}

FatalHook::~FatalHook() {
  for (std::size_t i = 0; i < END_SIGNALS.size(); ++i)
    ::sigaction(END_SIGNALS[i], &g_previous_end[i], nullptr);
  for (std::size_t i = 0; i < FAULT_SIGNALS.size(); ++i)
    ::sigaction(FAULT_SIGNALS[i], &g_previous_fault[i], nullptr);
  std::set_terminate(g_previous_terminate);
  g_installed = false;
}

}  // namespace term
