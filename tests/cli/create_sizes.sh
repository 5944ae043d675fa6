#!/usr/bin/env bash
# Sizes are signed 32-bit in the format: a file of 2 GiB or more is skipped
# like any file that cannot be stored (alone, nothing is left: exit 3), and
# files adding up beyond 2,147,483,647 bytes are refused before anything is
# written (exit 3: which to leave out is the user's choice). The files are
# sparse, so the test costs no disk space.
source "$(dirname "$0")/lib/common.sh"

check_refused() {  # message, paths...
  local message=$1
  shift
  echo older > a.kwb
  expect_status 3 "$PRESSOR" create -q a.kwb "$@"
  [[ $(cat err.txt) == "$message" ]] || fail "$*: $(cat err.txt)"
  [[ $(cat a.kwb) == older ]] || fail "$*: the older archive was touched"
  [[ $(ls -A) == $'a.kwb\nbig\nerr.txt\nout.txt' ]] || fail "$*: leftovers $(ls -A)"
}

mkdir big
truncate -s 2G big/huge
check_refused 'pressor: Cannot store "big/huge": it is 2,147,483,648 bytes; an archive holds files below 2 GiB (at most 2,147,483,647 bytes)
pressor: nothing to store: no path given is a file or folder that can be stored; nothing written' big/huge
rm big/huge
truncate -s 1G big/a
truncate -s 1073741824 big/b
check_refused 'pressor: The files add up to 2,147,483,648 bytes; an archive holds at most 2,147,483,647 bytes in all (leave some out with --exclude); nothing written' big
echo OK
