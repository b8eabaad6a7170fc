#!/usr/bin/env bash
# Soak run: scanner-sim floods the real scanner-tui (in tmux) with one-row updates over
# WebSocket and then over QUIC, while the client's resident memory is sampled. Fails when the
# client dies, never shows "Connected", or its memory keeps growing after the warm-up.
#
#   scripts/soak.sh [--seconds N] [--rate MSGS_PER_S] [--symbols N] [--build DIR] [--certs DIR]
#                   [--only ws|quic]
#
# Memory is sampled for --seconds after a warm-up. Defaults: 600 seconds per transport at 2000 messages per second with 10000 symbols, the
# test build in build-test and the test certificates in build-test-certs (the client must be
# built with that CA as its extra root for QUIC).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_RUN=600 RATE=2000 SYMBOLS=10000 BUILD=build-test CERTS=build-test-certs ONLY=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_PER_RUN=$2; shift 2 ;;
    --rate) RATE=$2; shift 2 ;;
    --symbols) SYMBOLS=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --certs) CERTS=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
done

SIM="$BUILD/sim/scanner-sim"
TUI="$BUILD/src/main/scanner-tui"
# shellcheck source=scripts/tui-run.sh
source scripts/tui-run.sh  # from the repository root (see the cd above)
tui_run_begin soak

wait_for_screen() {  # text timeout_s
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    tmux -L "$SOCK" capture-pane -p -t soak 2>/dev/null | grep -q -- "$1" && return 0
    sleep 0.5
  done
  return 1
}

run_one() {  # transport
  local transport=$1 args
  : > "$WORK/sim.out"
  "$SIM" --ws-port 0 --symbols "$SYMBOLS" --rate "$RATE" --rows-per-update 1 --ping-every 1 \
    --afterhours-every 5 --cert "$CERTS/server.pem" --key "$CERTS/server.key" --wss-port 0 \
    --quic-port 0 > "$WORK/sim.out" 2> "$WORK/sim.err" &
  SIM_PID=$!
  local deadline=$((SECONDS + 20))
  until grep -q '^listening' "$WORK/sim.out"; do
    [ $SECONDS -lt $deadline ] || { echo "soak: scanner-sim did not start"; cat "$WORK/sim.err"; return 1; }
    sleep 0.2
  done
  local line ws quic
  line=$(grep '^listening' "$WORK/sim.out")
  ws=$(sed -n 's/.* ws=\([0-9]*\).*/\1/p' <<<"$line")
  quic=$(sed -n 's/.* quic=\([0-9]*\).*/\1/p' <<<"$line")
  if [ "$transport" = ws ]; then
    args="--url ws://127.0.0.1:$ws/api/ws/scanner"
  else
    args="--protocol quic --quic-url quic://127.0.0.1:$quic"
  fi
  # A sanitizer build keeps freed memory in quarantine: keep that small so that it fills
  # during the warm-up instead of looking like growth.
  tmux -L "$SOCK" new-session -d -s soak -x 160 -y 50 \
    "ASAN_OPTIONS=quarantine_size_mb=16 $TUI $args; echo exit=\$? > $WORK/exit; sleep 30"
  wait_for_screen "● Connected" 30 || { echo "soak[$transport]: never connected"; return 1; }
  local pid
  pid=$(pgrep -f "^$TUI $args" | head -n 1)
  [ -n "$pid" ] || { echo "soak[$transport]: client not found"; return 1; }

  # Warm-up: let the allocator and the row table reach their working size. Over QUIC that
  # includes one whole connection lifetime: the client replaces its connection every 100,000
  # streams, and the streams of one connection are held until it ends.
  local warm=$((SECONDS_PER_RUN / 6)); [ $warm -lt 10 ] && warm=10
  if [ "$transport" = quic ] && [ $warm -lt $((100000 / RATE + 10)) ]; then warm=$((100000 / RATE + 10)); fi
  sleep "$warm"
  local base peak now end=$((SECONDS + SECONDS_PER_RUN))
  base=$(rss_kib "$pid"); peak=$base
  while [ $SECONDS -lt $end ]; do
    sleep 5
    kill -0 "$pid" 2>/dev/null || { echo "soak[$transport]: client died"; return 1; }
    now=$(rss_kib "$pid"); [ "$now" -gt "$peak" ] && peak=$now
  done
  now=$(rss_kib "$pid")
  tmux -L "$SOCK" capture-pane -p -t soak | grep -q "● Connected" ||
    { echo "soak[$transport]: not connected at the end"; return 1; }
  tmux -L "$SOCK" send-keys -t soak q
  deadline=$((SECONDS + 10))
  until [ -s "$WORK/exit" ]; do
    [ $SECONDS -lt $deadline ] || { echo "soak[$transport]: q did not quit"; return 1; }
    sleep 0.2
  done
  tmux -L "$SOCK" kill-server 2>/dev/null || true
  kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null || true; SIM_PID=""
  local status
  status=$(cat "$WORK/exit"); rm -f "$WORK/exit"
  echo "soak[$transport]: ${warm}s warm-up, then ${SECONDS_PER_RUN}s at $RATE msg/s, $SYMBOLS symbols: RSS after warm-up ${base} KiB," \
       "peak ${peak} KiB, at the end ${now} KiB; client $status"
  [ "$status" = "exit=0" ] || { echo "soak[$transport]: client did not exit with status 0"; return 1; }
  # Growth beyond 10% plus 8 MiB of allocator slack counts as a leak.
  [ "$now" -le $((base + base / 10 + 8192)) ] || { echo "soak[$transport]: memory grew"; return 1; }
}

for t in ws quic; do
  [ -z "$ONLY" ] || [ "$ONLY" = "$t" ] || continue
  run_one "$t"
done
