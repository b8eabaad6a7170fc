# Sourced by the scripts that run the real scanner-tui in tmux beside a scanner-sim and sample
# its memory (scripts/soak.sh, bench/quic_flood/memory.sh). After `tui_run_begin NAME`: SOCK is
# the tmux server's socket name, WORK a scratch directory, and SIM_PID (set by the caller once
# the sim runs) is stopped on exit along with tmux, whatever way the script ends.
tui_run_begin() {
  SOCK="$1-$$"
  WORK=$(mktemp -d)
  SIM_PID=""
  trap tui_run_end EXIT
}

tui_run_end() {
  tmux -L "$SOCK" kill-server 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}

# Resident memory of a process in KiB (0 once it is gone).
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
