#!/usr/bin/env bash
# The README's run command: installs what is missing, builds a Release, starts scanner-sim on
# 127.0.0.1 with a generated market and opens scanner-tui on it. Quitting the client (q or
# Control-C) stops the sim. Arguments are passed on to scanner-tui (e.g. --max-rows 100).
#   BUILD_DIR  build folder (default build-release)    JOBS  parallel build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=${BUILD_DIR:-build-release}
JOBS=${JOBS:-2}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSCANNER_TUI_TESTS=OFF -DSCANNER_TUI_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target scanner-tui scanner-sim -j"$JOBS"

SIM="$BUILD/sim/scanner-sim"
TUI="$BUILD/src/main/scanner-tui"
[ -x "$SIM" ] || SIM=$(find "$BUILD" -type f -name scanner-sim -perm -u+x | head -n 1)
[ -x "$TUI" ] || TUI=$(find "$BUILD" -type f -name scanner-tui -perm -u+x | head -n 1)

log=$(mktemp)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap cleanup EXIT

# Port 0: the sim picks a free port and reports it as "listening ws=PORT".
"$SIM" --host 127.0.0.1 --ws-port 0 >"$log" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening.* ws=\([0-9][0-9]*\).*$/\1/p' "$log" | head -n 1)
  [ -n "$port" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo: scanner-sim did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: scanner-sim did not report its port" >&2
  exit 1
fi

status=0
"$TUI" --url "ws://127.0.0.1:$port/ws" "$@" || status=$?
exit "$status"
