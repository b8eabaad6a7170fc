#!/usr/bin/env bash
# The packaging stage of CI: builds the Debian package, lints it, unpacks it into a scratch
# root, runs the installed programs, lints their manual pages, tries a completion, and
# round-trips a recording: scanner-sim's generated market through the installed
# scanner-record, the file replayed by a second scanner-sim, and scanner-tui in tmux on the
# replay, whose screen must show the rows the recorded feed ended with. With CI=true (and as
# root) it also installs the package with dpkg -i and removes it again. DEB=path checks that
# package instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package-check: $*" >&2
  exit 1
}

WORK=$(mktemp -d)
TMUX_SOCKET="package-check-$$"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

DEB=${DEB:-$(bash scripts/package.sh)}
echo "package: $DEB"
VERSION=$(dpkg-deb -f "$DEB" Version)

echo "-- lintian"
# Every tag is fixed rather than overridden; pedantic and experimental tags are not asked for.
lintian --fail-on error,warning "$DEB"

echo "-- contents"
dpkg-deb -c "$DEB" | awk '$1 ~ /^-/ {print $6}' | sort >"$WORK/contents"
sort >"$WORK/expected" <<'LIST'
./usr/bin/scanner-record
./usr/bin/scanner-sim
./usr/bin/scanner-tui
./usr/share/bash-completion/completions/scanner-record
./usr/share/bash-completion/completions/scanner-sim
./usr/share/bash-completion/completions/scanner-tui
./usr/share/doc/scanner-tui/README.md
./usr/share/doc/scanner-tui/changelog.gz
./usr/share/doc/scanner-tui/copyright
./usr/share/man/man1/scanner-record.1.gz
./usr/share/man/man1/scanner-sim.1.gz
./usr/share/man/man1/scanner-tui.1.gz
LIST
diff -u "$WORK/expected" "$WORK/contents" || fail "the package holds other files than the programs and their documents"

ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
BIN="$ROOT/usr/bin"

echo "-- installed programs and their manual pages"
for program in scanner-tui scanner-sim scanner-record; do
  version=$("$BIN/$program" --version)
  echo "$version"
  case "$version" in
    "$program $VERSION" | "$program $VERSION "*) ;;
    *) fail "$program --version says '$version', the package is $VERSION" ;;
  esac
  page="$ROOT/usr/share/man/man1/$program.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $program: $warnings"
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff $program: $warnings"
done

echo "-- completion"
offered=$(bash -c 'source "$1" && COMP_WORDS=(scanner-tui --pro) && COMP_CWORD=1 && _scanner_tui &&
                   echo "${COMPREPLY[*]}"' _ "$ROOT/usr/share/bash-completion/completions/scanner-tui")
[ "$offered" = "--protocol" ] || fail "--pro<Tab> offers '$offered'"

# Starts a scanner-sim in the background and sets SIM_PORT to the port it serves ws on. Not
# run in a command substitution: the sim's pid must reach PIDS of this shell for the cleanup.
start_sim() {
  local out="$WORK/sim-${#PIDS[@]}.out"
  "$BIN/scanner-sim" --ws-port 0 "$@" >"$out" 2>&1 </dev/null &
  PIDS+=($!)
  for _ in $(seq 100); do
    if grep -q '^listening' "$out"; then
      SIM_PORT=$(sed -n 's/^listening ws=\([0-9]*\).*/\1/p' "$out")
      return
    fi
    sleep 0.1
  done
  fail "scanner-sim did not start: $(cat "$out")"
}

echo "-- record and replay"
# 120 updates at 40 a second, then the market holds still: the recording catches all of it.
start_sim --symbols 400 --seed 11 --rate 40 --updates 120 --ping-every 0 --afterhours-every 0
live_port=$SIM_PORT
"$BIN/scanner-record" --url "ws://127.0.0.1:$live_port/api/ws/scanner" --duration 6 \
  --output "$WORK/market.feed" 2>"$WORK/record.err" || fail "scanner-record: $(cat "$WORK/record.err")"
texts=$(grep -vc '^#!sleep' "$WORK/market.feed" || true)
[ "$texts" = 122 ] || fail "recorded $texts feed texts, expected the snapshot, the after-hours list and 120 updates"
kill "${PIDS[0]}"

start_sim --script "$WORK/market.feed" --speed 4
replay_port=$SIM_PORT
LC_ALL=C.UTF-8 tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -x 120 -y 40 \
  "$BIN/scanner-tui --url ws://127.0.0.1:$replay_port/api/ws/scanner"
for attempt in $(seq 40); do
  sleep 0.5
  tmux -L "$TMUX_SOCKET" capture-pane -p >"$WORK/screen"
  if python3 scripts/check-replay.py "$WORK/market.feed" "$WORK/screen" 2>"$WORK/check.err"; then
    break
  fi
  if [ "$attempt" = 40 ]; then
    cat "$WORK/screen" >&2
    fail "the replayed screen does not show the recording's end state: $(cat "$WORK/check.err")"
  fi
done
tmux -L "$TMUX_SOCKET" send-keys q

if [ "${CI:-}" = "true" ] && [ "$(id -u)" = 0 ]; then
  echo "-- dpkg -i, then dpkg -r"
  dpkg-query -W scanner-tui >/dev/null 2>&1 && fail "scanner-tui is already installed on this machine"
  dpkg -i "$DEB"
  dpkg -L scanner-tui >"$WORK/installed"
  [ "$(scanner-tui --version)" = "$("$BIN/scanner-tui" --version)" ] || fail "installed scanner-tui differs"
  man -w scanner-tui >/dev/null || fail "man scanner-tui finds no page"
  dpkg -r scanner-tui
  while read -r path; do
    [ -d "$path" ] || [ ! -e "$path" ] || fail "$path is left after dpkg -r"
  done <"$WORK/installed"
fi
echo "package-check: all good"
