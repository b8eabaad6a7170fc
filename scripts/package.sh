#!/usr/bin/env bash
# Builds the Debian package of scanner-tui, scanner-sim and scanner-record and prints the path
# of the .deb on standard output (everything else goes to standard error). The programs are
# built Release with Debian's own hardening flags, without the test root, and stripped.
# The package is reproducible: built from the same source in any folder, at any time, it has
# the same bytes. Every date in it is SOURCE_DATE_EPOCH: the caller's, else the last commit's,
# else (no git) the time of CMakeLists.txt, which `git archive` sets to the commit's.
#   BUILD=dir  build directory (default build-pkg)   JOBS=n  parallel jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-pkg}
JOBS=${JOBS:-2}

bash scripts/install-deps.sh --packaging >&2

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ -e .git ] && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) && [ -n "$SOURCE_DATE_EPOCH" ]; then
    :
  else
    SOURCE_DATE_EPOCH=$(stat -c %Y CMakeLists.txt)
  fi
fi
export SOURCE_DATE_EPOCH
echo "package.sh: SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH"))" >&2

# The flags Debian builds its own packages with: fortify, stack protector, full RELRO, and
# -ffile-prefix-map=$PWD=., which keeps the folder of this source (and of a build folder in
# it) out of __FILE__ and the debug data. A build folder elsewhere is mapped by CMake.
# The package is built for the release this machine runs, and its version says which
# ("0.9.187~deb13"). Debian 12's default sources have no ngtcp2 1.x (the build took it from
# backports), so its package carries ngtcp2 inside and depends on nothing from backports.
RELEASE=$(. /etc/os-release && echo "$ID:${VERSION_ID%%.*}")
RELEASE_OPTIONS=(-DSCANNER_TUI_PACKAGE_SUFFIX="~deb${RELEASE#debian:}")
if [ "$RELEASE" = debian:12 ]; then
  RELEASE_OPTIONS+=(-DSCANNER_TUI_STATIC_NGTCP2=ON)
fi

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
mkdir -p "$BUILD"
case "$(cd "$BUILD" && pwd)/" in
  "$PWD"/*) MAP_PATHS=OFF ;;
  *) MAP_PATHS=ON ;;
esac
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# A warning stops the build: this is the Release build CI makes, and some warnings come only
# from the optimizer.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSCANNER_TUI_TESTS=OFF -DSCANNER_TUI_BENCH=OFF \
  -DSCANNER_TUI_FUZZ=OFF -DSCANNER_TUI_SANITIZE= -DSCANNER_TUI_EXTRA_CA= -DSCANNER_TUI_WERROR=ON \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DSCANNER_TUI_MAP_PATHS="$MAP_PATHS" "${RELEASE_OPTIONS[@]}" "${LAUNCHER[@]}" >&2
cmake --build "$BUILD" -j"$JOBS" >&2
rm -f "$BUILD"/scanner-tui_*.deb
(cd "$BUILD" && cpack -G DEB) >&2

shopt -s nullglob
debs=("$PWD/$BUILD"/scanner-tui_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "package.sh: expected one .deb in $BUILD, found ${#debs[@]}" >&2
  exit 1
fi
# CPack dates the ar members and the tar entries with SOURCE_DATE_EPOCH (without it, with the
# current time), sorts the entries and makes root their owner; with the dates set above, the
# .deb it writes is already the same in any folder: package-check.sh compares two.
echo "${debs[0]}"
