#!/usr/bin/env zsh
# Prints what zsh offers when Tab is pressed at the end of each command line given:
#   zsh scripts/zsh-complete.zsh [--hints] DIR 'scanner-tui --pro' 'scanner-tui --protocol ' ...
# For each line, in order: the matches, one a line, then an empty line. With --hints, the
# texts that zsh shows above the matches instead (the value name after an option, such as
# URL), which is what a user sees when there is nothing to pick from.
# DIR holds the completion functions (_scanner-tui, ...). The lines are typed into one
# interactive zsh on a pseudo-terminal, with compinit loaded as a user has it; compadd is
# wrapped there so that what the completion functions add is also printed (the hints are
# marked apart from zle's own display of them). Exit status 0 when
# every completion ran (even if it offered nothing), 2 when the shell did not answer.
emulate -L zsh
zmodload zsh/zpty || exit 2
local mode=matches
if [[ $1 == --hints ]]; then
  mode=hints
  shift
fi
if (( $# < 2 )); then
  print -u2 "usage: zsh-complete.zsh [--hints] DIR LINE..."
  exit 2
fi
local dir=$1
shift

zpty shell env TERM=xterm zsh -f -i
trap 'zpty -d shell 2>/dev/null' EXIT

# The marks are written split in two ('END''-OF-MATCHES'), so the echo of what is typed here
# never reads as a mark. The completion system empties comppostfuncs after each use, so the
# Tab key sets it again every time.
local setup='PS1= PS2= RPS1=
fpath=('${(q)dir}' $fpath)
autoload -Uz compinit && compinit -u -D
zstyle ":completion:*" list-grouped false
zstyle ":completion:*" insert-tab false
zstyle ":completion:*:messages" format "HINT<%d>"
zstyle ":completion:*:descriptions" format "HINT<%d>"
compadd() {
  local arg
  for arg in "$@"; do
    [[ $arg == HINT\<*\> ]] && print -r -- "SHOWN""${arg#HINT}"
  done
  if [[ ${(j: :)@} == *-[OAD]* ]]; then
    builtin compadd "$@"
    return
  fi
  local -a found
  builtin compadd -O found "$@"
  local match
  for match in $found; do print -r -- "MATCH""<$match>"; done
  builtin compadd "$@"
}
mark_end() { print -r -- "END""-OF-MATCHES" }
complete_and_mark() {
  comppostfuncs=(mark_end)
  zle complete-word
}
zle -N complete_and_mark
bindkey "^I" complete_and_mark
print -r -- "SETUP""-DONE"'
zpty -w shell $setup

local -a found
# Reads lines from the shell until one holds $1, keeping what the wrapper printed; a generous
# minute on a loaded machine.
await() {
  local line
  local -i deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    if zpty -r -t shell line; then
      [[ $line == *$1* ]] && return 0
      if [[ $mode == matches && $line == *MATCH\<*\>* ]]; then
        found+=("${${line#*MATCH<}%>*}")
      elif [[ $mode == hints && $line == *SHOWN\<*\>* ]]; then
        found+=("${${line#*SHOWN<}%>*}")
      fi
    else
      sleep 0.05
    fi
  done
  print -u2 "zsh-complete: no '$1' from zsh"
  exit 2
}

await SETUP-DONE
local typed
for typed in "$@"; do
  found=()
  zpty -w -n shell "${typed}"$'\t'
  await END-OF-MATCHES
  (($#found)) && print -rl -- ${(u)found}
  print
  # Ctrl-U empties the line for the next one.
  zpty -w -n shell $'\C-u'
done
exit 0
