#!/usr/bin/env bash
# Resident memory of the real scanner-tui (in tmux) under scanner-sim's QUIC stream faults:
#   reset-flood  a stream stuck inside its length prefix, then 10 seconds of streams opened and
#                reset with no data behind it (--quic-stuck-stream --quic-reset-flood-ms 10000)
#   flood        one-row updates of 1,000 symbols as fast as the client takes them (--rate 0),
#                for 30 seconds: well over 300,000 messages, across at least three replacements of
#                the connection (one every 100,000 streams)
# Samples VmRSS every second and prints the figure after the snapshot, the peak of each half of
# the run and the end.
#
#   bench/quic_flood/memory.sh --tui PATH --sim PATH --certs DIR [--only reset-flood|flood]
#
# The client must trust the test CA in DIR (a build with -DSCANNER_TUI_EXTRA_CA=DIR/ca.pem); the
# sim may be newer than the client, so an older client can be measured against the same faults.
set -euo pipefail

TUI="" SIM="" CERTS="" ONLY=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tui) TUI=$2; shift 2 ;;
    --sim) SIM=$2; shift 2 ;;
    --certs) CERTS=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    *) echo "memory: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$TUI" ] && [ -x "$SIM" ] && [ -d "$CERTS" ] || { echo "memory: need --tui, --sim and --certs" >&2; exit 2; }

# shellcheck source=scripts/tui-run.sh
source "$(dirname "$0")/../../scripts/tui-run.sh"
tui_run_begin quic-mem

run_one() {  # name seconds sim-args...
  local name=$1 seconds=$2; shift 2
  : > "$WORK/sim.out"
  "$SIM" --ws-port 0 --quic-port 0 --cert "$CERTS/server.pem" --key "$CERTS/server.key" \
    --symbols 1000 "$@" > "$WORK/sim.out" 2> "$WORK/sim.err" &
  SIM_PID=$!
  local deadline=$((SECONDS + 20))
  until grep -q '^listening' "$WORK/sim.out"; do
    [ $SECONDS -lt $deadline ] || { echo "memory: scanner-sim did not start"; cat "$WORK/sim.err"; return 1; }
    sleep 0.2
  done
  local quic
  quic=$(sed -n 's/.* quic=\([0-9]*\).*/\1/p' <<<"$(grep '^listening' "$WORK/sim.out")")
  local args="--protocol quic --quic-url quic://127.0.0.1:$quic"
  tmux -L "$SOCK" new-session -d -s mem -x 160 -y 50 "$TUI $args; sleep 30"
  local pid=""
  deadline=$((SECONDS + 20))
  until [ -n "$pid" ]; do
    [ $SECONDS -lt $deadline ] || { echo "memory: client not found"; return 1; }
    sleep 0.2
    pid=$(pgrep -f "^$TUI $args" | head -n 1 || true)
  done
  until grep -q '^quic auth' "$WORK/sim.out"; do sleep 0.1; done
  sleep 1  # the snapshot is in
  # The peak of each half: memory that keeps growing shows as a higher second half.
  local base peak first second now half=$((SECONDS + seconds / 2)) end=$((SECONDS + seconds))
  base=$(rss_kib "$pid"); peak=$base; first=$base; second=0
  while [ $SECONDS -lt $end ]; do
    sleep 1
    kill -0 "$pid" 2>/dev/null || { echo "memory[$name]: client died"; return 1; }
    now=$(rss_kib "$pid"); [ "$now" -gt "$peak" ] && peak=$now
    if [ $SECONDS -lt $half ]; then [ "$now" -gt "$first" ] && first=$now; else [ "$now" -gt "$second" ] && second=$now; fi
  done
  now=$(rss_kib "$pid")
  local auths resets
  auths=$(grep -c '^quic auth' "$WORK/sim.out" || true)
  resets=$(awk '/^quic reset flood/ {s += $4} END {print s + 0}' "$WORK/sim.out")
  echo "memory[$name]: RSS after the snapshot ${base} KiB, peak of the first half ${first} KiB, of the second" \
       "half ${second} KiB, after ${seconds} s ${now} KiB;" \
       "connections ${auths}, streams reset ${resets}"
  tmux -L "$SOCK" kill-server 2>/dev/null || true
  kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null || true; SIM_PID=""
}

if [ -z "$ONLY" ] || [ "$ONLY" = reset-flood ]; then
  run_one reset-flood 15 --rate 20 --quic-stuck-stream --quic-reset-flood-ms 10000
fi
if [ -z "$ONLY" ] || [ "$ONLY" = flood ]; then
  run_one flood "${FLOOD_SECONDS:-30}" --rate 0 --rows-per-update 1 --ping-every 0 --afterhours-every 0
fi
