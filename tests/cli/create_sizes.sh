#!/usr/bin/env bash
# Sizes are signed 32-bit in the format: a file of 2 GiB or more, or files
# adding up beyond 2,147,483,647 bytes, are refused before anything is
# written. The files are sparse, so the test costs no disk space.
source "$(dirname "$0")/lib/common.sh"

check_refused() {  # message, paths...
  local message=$1
  shift
  echo older > a.kwb
  expect_failure "$message" "$PRESSOR" create -q a.kwb "$@"
  [[ $(cat a.kwb) == older ]] || fail "$*: the older archive was touched"
  [[ $(ls -A) == $'a.kwb\nbig\nerr.txt\nout.txt' ]] || fail "$*: leftovers $(ls -A)"
}

mkdir big
truncate -s 2G big/huge
check_refused 'pressor: "big/huge" is 2,147,483,648 bytes; an archive holds files below 2 GiB (at most 2,147,483,647 bytes)' big/huge
rm big/huge
truncate -s 1G big/a
truncate -s 1073741824 big/b
check_refused 'pressor: The files add up to 2,147,483,648 bytes; an archive holds at most 2,147,483,647 bytes in all' big
echo OK
