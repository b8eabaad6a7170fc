#!/usr/bin/env bash
# Installs every Debian package that building, running and testing scanner-tui needs.
# Idempotent: packages already present are left alone, and apt is not touched at all
# when nothing is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake g++ clang libclang-rt-14-dev pkg-config make
  # libraries
  libboost1.81-dev libboost-url1.81-dev libssl-dev
  # ngtcp2 must be 1.x: on Debian 12 from bookworm-backports (see ngtcp2_hint below)
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  libsimdjson-dev libcli11-dev libicu-dev ca-certificates
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev tmux python3 python3-websockets zsh fish
  gnutls-bin openssl procps groff-base
)
# Only for building and checking the Debian package (scripts/package.sh, the CI stage).
if [ "${1:-}" = "--packaging" ]; then
  PACKAGES+=(dpkg-dev file lintian man-db)
fi

# Debian 12's own ngtcp2 is 0.12, which the QUIC layer no longer builds against; CMake stops on
# it too, this only says where 1.x comes from. PKG_CONFIG_PATH may point at a 1.x elsewhere.
ngtcp2_hint() {
  if command -v pkg-config >/dev/null && pkg-config --exists libngtcp2 &&
     ! pkg-config --atleast-version=1.0 libngtcp2; then
    echo "install-deps: ngtcp2 $(pkg-config --modversion libngtcp2) is too old, 1.0 or later is needed:" \
         "apt-get install -t bookworm-backports libngtcp2-dev libngtcp2-crypto-gnutls-dev" >&2
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  ngtcp2_hint
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ngtcp2_hint
