#!/usr/bin/env bash
# A write failure in the middle of create is reported, leaves no partial
# archive and no temporary file, and never destroys the older archive.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree
for i in $(seq 1 20); do seq "$i" 7 400000 > "tree/f$i.txt"; done   # about 10 MB in all
head -c 2000000 /dev/urandom > tree/noise.bin

# A device is written directly; /dev/full refuses the bytes.
expect_failure 'pressor: Stream write error on "/dev/full": No space left on device' \
  "$PRESSOR" create -q /dev/full -C tree .

# A file size limit stops the writing in the middle (the archive, or the
# scratch file of a big entry): the error is reported, the older archive
# stays whole and nothing else is left in the folder.
limited() (  # limited BLOCKS COMMAND...: COMMAND under a file size limit
  ulimit -f "$1"
  trap '' XFSZ
  shift
  exec "$@"
)
mkdir out
"$PRESSOR" create -q out/a.kwb -C tree f1.txt
cp out/a.kwb older.kwb
for limit in 20 600 1500; do  # blocks of 1 KiB
  for jobs in 1 4; do
    expect_status 1 limited $limit "$PRESSOR" create -q -j $jobs out/a.kwb -C tree .
    grep -qE '^pressor: Stream write error on .*: File too large$' err.txt \
      || fail "limit $limit, -j $jobs: $(cat err.txt)"
    cmp -s out/a.kwb older.kwb || fail "limit $limit, -j $jobs: the older archive changed"
    [[ $(ls -A out) == a.kwb ]] || fail "limit $limit, -j $jobs: leftovers $(ls -A out)"
  done
done

# A run killed in the middle leaves the older archive and nothing else. (If
# the machine is so fast that the run ends before the signal, there is
# nothing to check.)
for i in $(seq 1 12); do seq "$i" 3 1200000 > "tree/g$i.txt"; done   # about 40 MB more
"$PRESSOR" create -q -m LH5 -j 1 out/a.kwb -C tree . &
pid=$!
sleep 0.3
kill -TERM $pid 2>/dev/null || true
set +e
wait $pid
status=$?
set -e
if [[ $status == 143 ]]; then
  cmp -s out/a.kwb older.kwb || fail "killed: the older archive changed"
  [[ $(ls -A out) == a.kwb ]] || fail "killed: leftovers $(ls -A out)"
fi

# A folder that does not exist takes no archive.
expect_failure 'pressor: Cannot create a file in "missing": No such file or directory' \
  "$PRESSOR" create -q missing/a.kwb -C tree f1.txt
echo OK
