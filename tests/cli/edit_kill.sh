#!/usr/bin/env bash
# An add of a large file killed (SIGKILL) at several points of its run:
# as soon as its new file is open, and at fixed times while it codes and
# copies. Each time the archive is whole, byte for byte the one before, and
# nothing else is left in its folder; an add let run to its end then
# changes it.
source "$(dirname "$0")/lib/common.sh"

mkdir files arch
seq 1 1000 > files/small.txt
"$PRESSOR" create -q arch/a.kwb -C files small.txt
cp arch/a.kwb old.kwb
# Random bytes: coded in full, found not to shrink, then stored.
head -c 30000000 /dev/urandom > big.bin

# Whether pid has a file open in arch/ (the unnamed new archive or a
# scratch file), or has ended.
new_file_open() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [[ $(readlink "$fd" 2> /dev/null) == "$work/arch/"* ]] && return 0
  done
  return 1
}

landed=0
for point in open 0.1 0.25 0.4 0.6 0.8; do
  "$PRESSOR" -q add -j 1 -m LH5 arch/a.kwb big.bin &
  pid=$!
  if [[ $point == open ]]; then
    for _ in $(seq 1 2000); do
      new_file_open $pid && break
      kill -0 $pid 2> /dev/null || break
      sleep 0.002
    done
  else
    sleep "$point"
  fi
  if kill -9 $pid 2> /dev/null; then landed=$((landed + 1)); fi
  wait $pid 2> /dev/null || true
  if cmp -s arch/a.kwb old.kwb; then
    [[ $(ls -A arch) == a.kwb ]] || fail "killed at $point: arch/ holds $(ls -A arch | paste -sd' ')"
  else
    # The run ended before the kill: the new archive is in place, whole.
    "$PRESSOR" test -q arch/a.kwb || fail "killed at $point: the archive is damaged"
    cp old.kwb arch/a.kwb
  fi
done
# Kills after the run's end prove nothing; most must land within it.
((landed >= 3)) || fail "only $landed of 6 kills came before the add ended: make the file larger"

"$PRESSOR" -q add -j 1 arch/a.kwb big.bin
[[ $(ls -A arch) == a.kwb ]] || fail "arch/ holds $(ls -A arch | paste -sd' ')"
[[ $("$PRESSOR" list --json arch/a.kwb | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["entries"]))') == 2 ]] ||
  fail "the add did not add"
echo "killed adds: OK ($landed of 6 kills within the run)"
