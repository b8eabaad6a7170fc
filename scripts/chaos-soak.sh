#!/usr/bin/env bash
# Chaos soak: one scanner-sim in chaos mode serves ws, wss and QUIC; on each transport one real
# scanner-tui (in tmux) and one scanner-record (the product's own feed client, writing every
# text it receives) live through connection after connection that ends by a fault. The screens'
# status words and the clients' memory are sampled all along; at the end one summary is
# printed (scripts/chaos-summary.py) and the exit status is non-zero when a bound is broken.
#
#   scripts/chaos-soak.sh MINUTES [--build DIR] [--certs DIR] [--seed N] [--mean SECONDS]
#                                 [--min-each N] [--keep DIR]
#
# MINUTES may have a fraction (1.5 for 90 seconds). --mean is the sim's --chaos-mean-seconds (default 10); --min-each the least number of times
# every fault must have come on every transport (default 0: not judged); --keep copies the
# sim's log, the samples and the recordings there. Defaults: the test build in build-test and
# the test certificates in build-test-certs (the clients must trust that CA).
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] || { echo "usage: chaos-soak.sh MINUTES [options]" >&2; exit 2; }
MINUTES=$1; shift
RUN_SECONDS=$(awk -v m="$MINUTES" 'BEGIN { s = int(m * 60); if (s < 1) exit 1; print s }') ||
  { echo "chaos-soak: MINUTES must be a positive number" >&2; exit 2; }
BUILD=build-test CERTS=build-test-certs SEED=1 MEAN=10 MIN_EACH=0 KEEP=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --certs) CERTS=$2; shift 2 ;;
    --seed) SEED=$2; shift 2 ;;
    --mean) MEAN=$2; shift 2 ;;
    --min-each) MIN_EACH=$2; shift 2 ;;
    --keep) KEEP=$2; shift 2 ;;
    *) echo "chaos-soak: unknown option $1" >&2; exit 2 ;;
  esac
done

SIM="$BUILD/sim/scanner-sim"
TUI="$BUILD/src/main/scanner-tui"
RECORD="$BUILD/record/scanner-record"
TRANSPORTS=(ws wss quic)
# shellcheck source=scripts/tui-run.sh
source scripts/tui-run.sh  # from the repository root (see the cd above)
tui_run_begin chaos
RECORDER_PIDS=()
stop_recorders() {
  for pid in "${RECORDER_PIDS[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
}
trap 'stop_recorders; tui_run_end' EXIT

# Sanitizer builds: every report goes to a file of its own, counted at the end; the quarantine
# is kept small so that it fills during the warm-up instead of looking like growth.
export ASAN_OPTIONS="log_path=$WORK/sanitizer quarantine_size_mb=16 detect_leaks=1"
export UBSAN_OPTIONS="log_path=$WORK/sanitizer print_stacktrace=1"

"$SIM" --chaos "$SEED" --chaos-mean-seconds "$MEAN" --symbols 500 --rate 20 --rows-per-update 3 \
  --ping-every 1 --afterhours-every 5 --ws-port 0 --wss-port 0 --quic-port 0 \
  --cert "$CERTS/server.pem" --key "$CERTS/server.key" > "$WORK/sim.log" 2> "$WORK/sim.err" &
SIM_PID=$!
deadline=$((SECONDS + 30))
until grep -qs '^listening' "$WORK/sim.log"; do
  [ $SECONDS -lt $deadline ] || { echo "chaos-soak: scanner-sim did not start"; cat "$WORK/sim.err"; exit 1; }
  sleep 0.2
done
line=$(grep '^listening' "$WORK/sim.log")
port() { sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<<"$line"; }

feed_args() {  # transport client
  case "$1" in
    ws) echo "--url ws://127.0.0.1:$(port ws)/api/ws/scanner --api-key $2-ws" ;;
    wss) echo "--url wss://localhost:$(port wss)/api/ws/scanner --api-key $2-wss" ;;
    quic) echo "--protocol quic --quic-url quic://127.0.0.1:$(port quic) --api-key $2-quic" ;;
  esac
}

TUI_PIDS=()
for t in "${TRANSPORTS[@]}"; do
  # The pane records the terminal's settings before and after the client, and its exit status.
  # shellcheck disable=SC2046
  tmux -L "$SOCK" new-session -d -s "$t" -x 160 -y 45 \
    "stty -g > $WORK/stty-before-$t; $TUI $(feed_args "$t" tui); echo \$? > $WORK/exit-tui-$t; stty -g > $WORK/stty-after-$t; sleep 3600"
  # shellcheck disable=SC2046
  ( "$RECORD" $(feed_args "$t" record) --output "$WORK/record-$t.script" 2> "$WORK/record-$t.err"
    echo $? > "$WORK/exit-record-$t" ) &
done
sleep 2
for t in "${TRANSPORTS[@]}"; do
  pid=$(pgrep -f "^$TUI $(feed_args "$t" tui)\$" | head -n 1 || true)
  [ -n "$pid" ] || { echo "chaos-soak: scanner-tui over $t did not start"; exit 1; }
  TUI_PIDS+=("$pid")
done
for t in "${TRANSPORTS[@]}"; do
  # shellcheck disable=SC2046
  pid=$(pgrep -f "^$RECORD $(feed_args "$t" record) --output" | head -n 1 || true)
  [ -n "$pid" ] || { echo "chaos-soak: scanner-record over $t did not start"; exit 1; }
  RECORDER_PIDS+=("$pid")
done

# Samples until the end of the run: each screen's status word several times a second, each
# client's memory every few seconds.
python3 scripts/chaos-sample.py --seconds "$RUN_SECONDS" --socket "$SOCK" --out "$WORK/samples" \
  --screen ws --screen wss --screen quic \
  --process "tui-ws=${TUI_PIDS[0]}" --process "tui-wss=${TUI_PIDS[1]}" --process "tui-quic=${TUI_PIDS[2]}" \
  --process "record-ws=${RECORDER_PIDS[0]}" --process "record-wss=${RECORDER_PIDS[1]}" \
  --process "record-quic=${RECORDER_PIDS[2]}" --process "sim=$SIM_PID"

# The end: each client is asked to quit as a user would (q, SIGINT), then the sim is stopped,
# which logs the connections still open.
for t in "${TRANSPORTS[@]}"; do tmux -L "$SOCK" send-keys -t "$t" q 2>/dev/null || true; done
stop_recorders
deadline=$((SECONDS + 30))
for t in "${TRANSPORTS[@]}"; do
  until [ -s "$WORK/exit-tui-$t" ] && [ -s "$WORK/exit-record-$t" ] || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
done
kill -TERM "$SIM_PID" 2>/dev/null || true
sim_status=0
wait "$SIM_PID" 2>/dev/null || sim_status=$?
SIM_PID=""
echo "$sim_status" > "$WORK/exit-sim"

if [ -n "$KEEP" ]; then
  mkdir -p "$KEEP"
  cp "$WORK"/sim.log "$WORK"/sim.err "$WORK"/samples "$WORK"/record-*.script "$WORK"/exit-* "$WORK"/stty-* \
    "$KEEP"/ 2>/dev/null || true
  cp "$WORK"/sanitizer.* "$KEEP"/ 2>/dev/null || true
fi
python3 scripts/chaos-summary.py --work "$WORK" --minutes "$MINUTES" --mean "$MEAN" --seed "$SEED" \
  --min-each "$MIN_EACH" --build "$BUILD"
