#!/usr/bin/env bash
# Builds the Debian package of scanner-tui, scanner-sim and scanner-record and prints the path
# of the .deb on standard output (everything else goes to standard error). The programs are
# built Release with Debian's own hardening flags, without the test root, and stripped.
#   BUILD=dir  build directory (default build-pkg)   JOBS=n  parallel jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-pkg}
JOBS=${JOBS:-2}

bash scripts/install-deps.sh --packaging >&2

# The flags Debian builds its own packages with: fortify, stack protector, full RELRO.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSCANNER_TUI_TESTS=OFF -DSCANNER_TUI_BENCH=OFF \
  -DSCANNER_TUI_FUZZ=OFF -DSCANNER_TUI_SANITIZE= -DSCANNER_TUI_EXTRA_CA= -DSCANNER_TUI_WERROR=OFF \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" "${LAUNCHER[@]}" >&2
cmake --build "$BUILD" -j"$JOBS" >&2
rm -f "$BUILD"/scanner-tui_*.deb
(cd "$BUILD" && cpack -G DEB) >&2

shopt -s nullglob
debs=("$PWD/$BUILD"/scanner-tui_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "package.sh: expected one .deb in $BUILD, found ${#debs[@]}" >&2
  exit 1
fi
echo "${debs[0]}"
