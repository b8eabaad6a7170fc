#!/usr/bin/env bash
# The packaging stage of CI: builds the Debian package twice, from two copies of the source in
# two folders, and requires the same bytes; lints it, unpacks it into a scratch root, runs the
# installed programs, lints their manual pages, tries the bash, zsh and fish completions as
# installed, and round-trips a recording: scanner-sim's generated market through the installed
# scanner-record, the file replayed by a second scanner-sim, and scanner-tui in tmux on the
# replay, whose screen must show the rows the recorded feed ended with. With CI=true (and as
# root) it also installs the package with dpkg -i and removes it again. DEB=path checks that
# package instead of building any (and so skips the comparison); KEEP_DEB=path keeps a copy.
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

bash scripts/install-deps.sh --packaging

if [ -z "${DEB:-}" ]; then
  echo "-- two builds of the package, in two folders"
  # The working tree as it is (uncommitted changes to tracked files too), without the build
  # folders; both builds share the last commit's date.
  tree=$(git stash create)
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
  first="$WORK/a/src"
  second="$WORK/second-build-in-a-longer-folder/scanner-tui-source"
  for dir in "$first" "$second"; do
    mkdir -p "$dir"
    git archive "${tree:-HEAD}" | tar -x -C "$dir"
  done
  # With the copy as ccache's base folder, both builds can reuse objects of earlier ones;
  # ccache does so across folders only where the prefix maps make the compiler's output the
  # same.
  DEB=$(CCACHE_BASEDIR="$first" bash "$first/scripts/package.sh")
  second_deb=$(CCACHE_BASEDIR="$second" bash "$second/scripts/package.sh")
  sums=$(sha256sum "$DEB" "$second_deb")
  echo "$sums"
  if [ "$(awk '{print $1}' <<<"$sums" | sort -u | wc -l)" != 1 ]; then
    if command -v diffoscope >/dev/null; then diffoscope "$DEB" "$second_deb" || true; fi
    fail "two builds of the same source differ"
  fi
fi
echo "package: $DEB"
# KEEP_DEB=path keeps a copy of the checked package (CI installs it on a stock release).
[ -z "${KEEP_DEB:-}" ] || cp "$DEB" "$KEEP_DEB"
VERSION=$(dpkg-deb -f "$DEB" Version)
# The programs tell the upstream version; the package's adds the release it was built for.
RELEASE=$(. /etc/os-release && echo "$ID:${VERSION_ID%%.*}")
[ "$VERSION" = "${VERSION%%~*}~deb${RELEASE#debian:}" ] || fail "package version $VERSION does not name $RELEASE"
VERSION=${VERSION%%~*}
depends=$(dpkg-deb -f "$DEB" Depends)
echo "depends: $depends"
if [ "$RELEASE" = debian:12 ] && grep -q ngtcp2 <<<"$depends"; then
  fail "the Debian 12 package depends on ngtcp2, which Debian 12's own sources have only at 0.x"
fi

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
./usr/share/fish/vendor_completions.d/scanner-record.fish
./usr/share/fish/vendor_completions.d/scanner-sim.fish
./usr/share/fish/vendor_completions.d/scanner-tui.fish
./usr/share/man/man1/scanner-record.1.gz
./usr/share/man/man1/scanner-sim.1.gz
./usr/share/man/man1/scanner-tui.1.gz
./usr/share/zsh/vendor-completions/_scanner-record
./usr/share/zsh/vendor-completions/_scanner-sim
./usr/share/zsh/vendor-completions/_scanner-tui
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
# zsh and fish find the installed completions by their folders and file names, as they would
# under /usr/share: zsh through fpath and compinit, fish through fish_complete_path for a
# command in PATH. Both answer in blocks, one a line typed, ended by an empty line; they are
# shown sorted and joined: "--protocol" for "--pro", then "quic ws" after "--protocol ".
expected="--protocol | quic ws"
join_blocks() {
  local line joined="" block=()
  while IFS= read -r line; do
    if [ -n "$line" ]; then
      block+=("$line")
      continue
    fi
    joined+="${joined:+ | }$(printf '%s\n' "${block[@]}" | sed '/^$/d' | sort | paste -sd' ')"
    block=()
  done
  echo "$joined"
}
zsh_offers() {
  zsh scripts/zsh-complete.zsh "$ROOT/usr/share/zsh/vendor-completions" "$@"
}
fish_offers() {
  PATH="$BIN:$PATH" fish --no-config -c \
    'set -p fish_complete_path $argv[1]; for line in $argv[2..]; complete -C $line | cut -f1; echo; end' \
    "$ROOT/usr/share/fish/vendor_completions.d" "$@"
}
with_protocol=()
for program in scanner-tui scanner-sim scanner-record; do
  "$BIN/$program" --help | grep -q -- '^ *--protocol ' || continue
  with_protocol+=("$program")
  for shell in zsh fish; do
    offered=$("${shell}_offers" "$program --pro" "$program --protocol " | join_blocks)
    echo "$shell: typed '$program --pro<Tab>', then '$program --protocol <Tab>'; offered: $offered"
    [ "$offered" = "$expected" ] || fail "$shell offers '$offered', expected '$expected'"
  done
done
[ "${with_protocol[*]}" = "scanner-tui scanner-record" ] ||
  fail "--protocol found in the help of '${with_protocol[*]}', expected scanner-tui and scanner-record"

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
