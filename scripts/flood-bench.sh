#!/usr/bin/env bash
# The WebSocket flood benchmark (docs/performance.md): a Release build of scanner-sim and the
# flood client, then three floods of 100,000 one-row updates over loopback into the client
# (BM_WsFlood), into the client with a sink that only counts the texts (BM_WsFloodReadOnly) and
# into a reader that only counts the bytes (BM_WsFloodNullReader). FLOOD_SIM may name another
# scanner-sim, so that an older client can be measured against the same sender.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build-rel}
JOBS=${JOBS:-2}
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSCANNER_TUI_BENCH=ON "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD" --target ws-flood-bench scanner-sim -j"$JOBS"
"$BUILD/bench/ws-flood-bench" "$@"
