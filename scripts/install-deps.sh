#!/usr/bin/env bash
# Installs every Debian package that building, running and testing scanner-tui needs, chosen
# by the release this machine runs (/etc/os-release):
#   Debian 13 (trixie)    everything from the release itself, by Debian's version-neutral names.
#   Debian 12 (bookworm)  Boost 1.81 by its versioned names (the default, 1.74, is too old), and
#                         ngtcp2 1.x, and only ngtcp2, from bookworm-backports: this script enables
#                         that suite in a sources file of its own and pins every other package of
#                         it away, and says so when it does.
# Any other release gets a message naming the packages it needs. Idempotent: packages already
# present (ngtcp2 at 1.x) are left alone, and apt is not touched at all when nothing is missing.
#   --packaging  also the tools that build and check the Debian package
#   --print      print the package list for this release and exit
set -euo pipefail

ID="" VERSION_ID="" VERSION_CODENAME=""
# shellcheck disable=SC1091
[ -r /etc/os-release ] && . /etc/os-release

COMMON=(
  # toolchain
  cmake g++ clang libclang-rt-dev pkg-config make
  # libraries
  libssl-dev libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  libsimdjson-dev libcli11-dev libicu-dev ca-certificates
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev tmux python3 python3-websockets zsh fish
  gnutls-bin openssl procps groff-base
)
NGTCP2=(libngtcp2-dev libngtcp2-crypto-gnutls-dev)
BACKPORTS=""
case "$ID:$VERSION_ID" in
  debian:13)
    PACKAGES=("${COMMON[@]}" libboost-dev libboost-url-dev)
    ;;
  debian:12)
    PACKAGES=("${COMMON[@]}" libboost1.81-dev libboost-url1.81-dev)
    BACKPORTS=bookworm-backports
    ;;
  *)
    echo "install-deps: ${PRETTY_NAME:-this system} is not a supported release (Debian 12 or 13)." >&2
    echo "install-deps: install these, or your release's equivalents, by hand:" >&2
    echo "  the packages of Debian 13: ${COMMON[*]} libboost-dev libboost-url-dev" >&2
    echo "  with at least Boost 1.81, ngtcp2 1.x with its GnuTLS crypto library, g++ 12 or clang 14." >&2
    exit 1
    ;;
esac
# Only for building and checking the Debian package (scripts/package.sh, the CI stage).
if [ "${1:-}" = "--packaging" ]; then
  PACKAGES+=(dpkg-dev file lintian man-db)
fi
if [ "${1:-}" = "--print" ]; then
  echo "${PACKAGES[*]}"
  exit 0
fi

installed_version() {
  { dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null || true; } | sed -n 's/^install ok installed //p'
}
missing=()
for p in "${PACKAGES[@]}"; do
  version=$(installed_version "$p")
  if [ -z "$version" ]; then
    missing+=("$p")
  elif [[ " ${NGTCP2[*]} " == *" $p "* ]] && dpkg --compare-versions "$version" lt 1; then
    missing+=("$p") # the 0.x interface is gone from the code
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

if [ -n "$BACKPORTS" ]; then
  sources=/etc/apt/sources.list.d/scanner-tui-$BACKPORTS.sources
  pin=/etc/apt/preferences.d/scanner-tui-$BACKPORTS
  if [ ! -e "$sources" ] || [ ! -e "$pin" ]; then
    echo "install-deps: enabling $BACKPORTS for ngtcp2 alone ($sources, pinned in $pin)"
    # The first record that names a package wins over the catch-all below it.
    $SUDO tee "$pin" >/dev/null <<EOF
# Written by scanner-tui's scripts/install-deps.sh: ngtcp2 1.x from $BACKPORTS, nothing else.
Package: libngtcp2-dev libngtcp2-crypto-gnutls-dev libngtcp2-16 libngtcp2-crypto-gnutls8
Pin: release n=$BACKPORTS
Pin-Priority: 500

Package: *
Pin: release n=$BACKPORTS
Pin-Priority: -1
EOF
    $SUDO tee "$sources" >/dev/null <<EOF
# Written by scanner-tui's scripts/install-deps.sh, for ngtcp2 1.x (see $pin).
Types: deb
URIs: http://deb.debian.org/debian
Suites: $BACKPORTS
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
