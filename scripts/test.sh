#!/usr/bin/env bash
# The README's test command: installs what is missing, builds the test configuration and runs
# every test. With CI=true (as in CI) or --full it goes on with a ThreadSanitizer build of the
# state and feed tests, the fuzzers (30 s each), the Debian package's checks, a short soak run
# and a short chaos soak.
set -euo pipefail
cd "$(dirname "$0")/.."

FULL=0
[ "${CI:-}" = "true" ] && FULL=1
[ "${1:-}" = "--full" ] && FULL=1
JOBS=${JOBS:-2}
# Most tests wait on servers, timers and tmux (a run at two at a time kept the processors busy a
# third of its time), so they run several at a time beside each other; every wait in them has
# room for a loaded machine.
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}
stage() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }

stage "dependencies"
bash scripts/install-deps.sh

# The test builds trust one more root: a throw-away CA made here.
CERTS="$PWD/build-test-certs"
bash scripts/gen-test-certs.sh "$CERTS"
# A compiler cache, when one is installed, makes a unit compiled before (in another clone, folder
# or branch) free.
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
COMMON=(-DCMAKE_BUILD_TYPE=Debug -DSCANNER_TUI_WERROR=ON -DSCANNER_TUI_EXTRA_CA="$CERTS/ca.pem"
        -DSCANNER_TUI_BENCH=OFF "${LAUNCHER[@]}")

stage "build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-test "${COMMON[@]}" -DSCANNER_TUI_SANITIZE=address,undefined
cmake --build build-test -j"$JOBS"
(cd build-test && ctest --output-on-failure -j"$TEST_JOBS")

[ "$FULL" = 1 ] || exit 0

stage "state and feed tests under ThreadSanitizer"
cmake -S . -B build-tsan "${COMMON[@]}" -DSCANNER_TUI_SANITIZE=thread
cmake --build build-tsan -j"$JOBS" --target test_state test_feed
# The 300,000-message QUIC flood checks accounting, not threads, and already runs above; under
# ThreadSanitizer's slowdown it would outlast its time limit. Every other feed test runs here.
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --output-on-failure -j"$JOBS" -L 'state|feed' -E 'SustainedFloodAcrossReplacements')

if command -v clang++ >/dev/null; then
  stage "fuzzers, 30 seconds each"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DSCANNER_TUI_FUZZ=ON \
    -DSCANNER_TUI_TESTS=OFF -DSCANNER_TUI_BENCH=OFF "${LAUNCHER[@]}"
  cmake --build build-fuzz -j"$JOBS"
  for f in build-fuzz/fuzz/fuzz_*; do
    name=${f##*/fuzz_}
    work=$(mktemp -d)
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
    dict=()
    [ -f "fuzz/corpus/$name.dict" ] && dict=(-dict="fuzz/corpus/$name.dict")
    echo "fuzz_$name"
    "$f" "$work" "${dict[@]}" -max_total_time=30 -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 2>&1 \
      | tail -n 3
    rm -rf "$work"
  done
fi

stage "Debian package: lintian, install into a scratch root, manual pages, record and replay"
bash scripts/package-check.sh

if [ -x scripts/soak.sh ]; then
  stage "soak, 60 seconds"
  bash scripts/soak.sh --seconds 60 --build build-test
fi
if [ -x scripts/chaos-soak.sh ]; then
  # Connections of 3 seconds on average: every fault kind comes about once per transport.
  stage "chaos soak, 90 seconds"
  bash scripts/chaos-soak.sh 1.5 --build build-test --mean 3
fi
stage "done"
