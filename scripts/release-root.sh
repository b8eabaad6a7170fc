#!/usr/bin/env bash
# A minimal root of a Debian release in a folder, for running the project's own commands on a
# release other than the machine's (CI runs the README's test command in a Debian 13 root and
# installs the Debian 12 package into a stock Debian 12 root). Needs root and Debian's archive.
#   release-root.sh make DIR SUITE     debootstrap --variant=minbase SUITE into DIR (once)
#   release-root.sh run DIR CMD...     run CMD inside DIR, with /proc, /dev and /dev/pts bound
#                                      into it for the run and unbound whatever happens
set -euo pipefail

MIRROR=${MIRROR:-http://deb.debian.org/debian}

usage() {
  echo "usage: release-root.sh make DIR SUITE | run DIR CMD..." >&2
  exit 2
}

make_root() {
  local dir=$1 suite=$2
  if [ -e "$dir/.release-root-complete" ]; then
    echo "release-root: $dir already holds $suite"
    return
  fi
  command -v debootstrap >/dev/null || {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
  }
  rm -rf "$dir"
  mkdir -p "$dir"
  debootstrap --variant=minbase "$suite" "$dir" "$MIRROR"
  touch "$dir/.release-root-complete"
}

BOUND=()
unbind() {
  local i
  for ((i = ${#BOUND[@]} - 1; i >= 0; i--)); do
    umount "${BOUND[i]}" 2>/dev/null || umount -l "${BOUND[i]}" || true
  done
  BOUND=()
}

run_in_root() {
  local dir=$1
  shift
  [ -e "$dir/.release-root-complete" ] || {
    echo "release-root: $dir is not a finished root" >&2
    exit 1
  }
  trap unbind EXIT INT TERM
  local mount
  for mount in proc dev dev/pts; do
    mkdir -p "$dir/$mount"
    mount --bind "/$mount" "$dir/$mount"
    BOUND+=("$dir/$mount")
  done
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
  # A clean environment: only what a login on that release would have, plus CI's flag.
  local status=0
  env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 CI="${CI:-}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$dir" "$@" || status=$?
  unbind
  trap - EXIT INT TERM
  return "$status"
}

case "${1:-}" in
  make)
    [ $# = 3 ] || usage
    make_root "$2" "$3"
    ;;
  run)
    [ $# -ge 3 ] || usage
    dir=$2
    shift 2
    run_in_root "$dir" "$@"
    ;;
  *) usage ;;
esac
