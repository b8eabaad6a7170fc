#!/usr/bin/env bash
# The README's test command: installs what is missing, builds with the test settings
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=${BUILD_DIR:-build-test}
JOBS=${JOBS:-2}

# A test CA, built into the test binaries as one more trusted root.
bash scripts/gen-test-certs.sh "$BUILD/test-certs"

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DSCANNER_TUI_WERROR=ON \
  -DSCANNER_TUI_EXTRA_CA="$PWD/$BUILD/test-certs/ca.pem"
cmake --build "$BUILD" -j"$JOBS"
cd "$BUILD"
ctest --output-on-failure -j"$JOBS"
