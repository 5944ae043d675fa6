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
