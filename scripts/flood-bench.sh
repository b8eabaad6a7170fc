#!/usr/bin/env bash
# The WebSocket flood benchmark (docs/performance.md): a Release build of scanner-sim and the
# flood client, then three floods of 100,000 one-row updates over loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build-flood}
JOBS=${JOBS:-2}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSCANNER_TUI_TESTS=OFF -DSCANNER_TUI_BENCH=ON >/dev/null
cmake --build "$BUILD" --target ws-flood-bench scanner-sim -j"$JOBS"
"$BUILD/bench/ws-flood-bench" "$@"
