#!/usr/bin/env bash
# extract's free-space check looks at the file system the files go to, not
# the current folder's: a full target is refused before anything is written
# there. Needs a small tmpfs, so it runs as root only.
source "$(dirname "$0")/lib/common.sh"
if [[ $(id -u) != 0 ]]; then
  echo "skipped: mounting a small file system needs root"
  exit 0
fi
mkdir -p tree small
head -c 3000000 /dev/urandom > tree/big.bin
echo small > tree/a.txt
"$PRESSOR" create -q -m NON a.kwb -C tree .
mount -t tmpfs -o size=1m tmpfs small || { echo "skipped: cannot mount a tmpfs"; exit 0; }
trap 'umount small; chmod -R u+w "$work"; rm -rf "$work"' EXIT
set +e
"$PRESSOR" -q extract -C small/out a.kwb > out.txt 2> err.txt
status=$?
set -e
[[ $status == 1 ]] || fail "extract into a full file system exited $status: $(cat err.txt)"
grep -q 'big.bin: Not enough disk space to expand small/out/big.bin' err.txt || fail "message: $(cat err.txt)"
[[ ! -e small/out/big.bin ]] || fail "a partial big.bin was left"
cmp small/out/a.txt tree/a.txt || fail "the entry that fits was not extracted"

# Files of a few bytes fill a small file system by their pages, not their
# bytes, so the free-space check lets them all through and the run stops at
# the first write that finds no room. With threads, which make and name
# files ahead of their turn, the files left are still exactly those of the
# entries before the one that failed, each whole.
mkdir many pages
for i in $(seq -w 1 400); do echo "file $i" > "many/f$i.txt"; done
"$PRESSOR" create -q -m NON many.kwb -C many .
mount -t tmpfs -o size=1m tmpfs pages || fail "cannot mount a second tmpfs"
trap 'umount pages; umount small; chmod -R u+w "$work"; rm -rf "$work"' EXIT
for jobs in 1 4 8; do
  rm -rf pages/m
  set +e
  "$PRESSOR" -q extract -j "$jobs" -C pages/m many.kwb > out.txt 2> err.txt
  status=$?
  set -e
  [[ $status == 1 ]] || fail "-j $jobs: a full file system exited $status: $(cat err.txt)"
  failed=$(sed -n 's/^pressor: \(f[0-9]*\.txt\): Stream write error .*No space left on device$/\1/p' err.txt)
  [[ -n $failed ]] || fail "-j $jobs: no entry failed for want of space: $(cat err.txt)"
  grep -q 'more entries not extracted: the target takes no more' err.txt ||
    fail "-j $jobs: the run did not stop there: $(cat err.txt)"
  expected=$(cd many && ls | awk -v f="$failed" '$0 < f')
  actual=$(cd pages/m && ls -A)
  [[ $actual == "$expected" ]] ||
    fail "-j $jobs: the files are not those before $failed: $(diff <(echo "$expected") <(echo "$actual") | head -5)"
  for f in $actual; do cmp -s "pages/m/$f" "many/$f" || fail "-j $jobs: $f is not whole"; done
done
