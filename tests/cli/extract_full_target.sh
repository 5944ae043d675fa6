#!/usr/bin/env bash
# extract onto a full file system (a 2 MiB tmpfs) stops after the first
# entry that does not fit and says how many it did not try, instead of one
# failure per remaining entry. Needs root to mount the tmpfs.
source "$(dirname "$0")/lib/common.sh"
mkdir small
if [[ $(id -u) != 0 ]] || ! mount -t tmpfs -o size=2m tmpfs small 2> /dev/null; then
  echo "*** SKIPPED: cannot mount a 2 MiB tmpfs (needs root) ***" >&2
  exit 77
fi
trap 'umount small; chmod -R u+w "$work"; rm -rf "$work"' EXIT

mkdir big
for i in $(seq 10 49); do head -c 100000 /dev/urandom > big/r$i.bin; done
"$PRESSOR" create -q -m NON big.kwb big
expect_status 1 "$PRESSOR" x -C small/out big.kwb
[[ $(wc -l < err.txt) == 3 ]] || fail "more than three lines: $(cat err.txt)"
grep -q '^pressor: big\\r[0-9]*.bin: Not enough disk space to expand small/out/big/r[0-9]*.bin$' err.txt ||
  fail "the entry that did not fit: $(cat err.txt)"
grep -q '^pressor: [0-9]* more entries not extracted: the target is full$' err.txt || fail "$(cat err.txt)"
fitted=$(find small/out -type f | wc -l)
(( fitted > 5 && fitted < 40 )) || fail "$fitted files extracted"
grep -q "^$fitted files, [0-9,]* bytes extracted, 1 failed, $((39 - fitted)) not tried$" out.txt ||
  fail "summary: $(cat out.txt)"
for f in small/out/big/*; do cmp "$f" "big/${f##*/}" || fail "$f differs"; done
