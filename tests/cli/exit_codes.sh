#!/usr/bin/env bash
# Exit statuses for scripts, one table over every command that reads an
# input: 0 all good, 1 some entries failed or were skipped (the good ones are
# out), 2 usage, 3 nothing usable (no archive, unreadable, no payload,
# nothing that can be stored).
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/docs
printf 'readme\n' > tree/readme.txt
seq 1 3000 > tree/docs/manual.txt
seq 1 2000 > tree/docs/notes.txt
"$PRESSOR" create -q -m LH5 -C tree a.kwb readme.txt docs
head -c 2000 /dev/urandom > stub
"$PRESSOR" sfx -q --force -o s.exe --stub stub a.kwb

# offset NAME FILE: where NAME's coded data begin in FILE.
offset() {
  "$PRESSOR" list --json "$2" | python3 -c '
import json, sys
name = sys.argv[1]
print(next(e["file_offset"] for e in json.load(sys.stdin)["entries"] if e["name"] == name))' "$1"
}
# One coded entry damaged; the others are good.
cp a.kwb bad.kwb
printf '\xff\xff\xff\xff' | dd of=bad.kwb bs=1 seek=$(($(offset 'docs\manual.txt' a.kwb) + 30)) \
  conv=notrunc status=none
# Cut before the last entry's header: the entries before it are good.
head -c $(($(offset 'docs\notes.txt' a.kwb) - 25 - 14)) a.kwb > cut.kwb
# A launcher whose archive is no archive: its texts still read.
cp s.exe sbad.exe
start=$("$PRESSOR" payload --json s.exe | python3 -c 'import json, sys; print(json.load(sys.stdin)["launcher"]["archive_start"])')
printf 'X' | dd of=sbad.exe bs=1 seek="$start" conv=notrunc status=none
printf 'hello world, no archive here\n' > text.txt
mkfifo fifo
: > empty.kwb
"$PRESSOR" encode -m LH5 tree/docs/manual.txt raw.lh5
size=$(stat -c %s tree/docs/manual.txt)
head -c 200 raw.lh5 > rawcut.lh5

# command line (EXTRACT_DIR is a fresh folder per row) -> status
n=0
while read -r want args; do
  [[ -z $want || $want == \#* ]] && continue
  n=$((n + 1))
  args=${args//EXTRACT_DIR/x$n}
  # shellcheck disable=SC2086
  run_status "$PRESSOR" $args
  [[ $status == "$want" ]] || fail "pressor $args exited $status, not $want: $(cat err.txt)"
done <<EOF_TABLE
# good input
0 list a.kwb
0 list s.exe
0 test a.kwb
0 test s.exe
0 -q extract -C EXTRACT_DIR a.kwb
0 -q extract -C EXTRACT_DIR s.exe
0 payload s.exe
0 list --json a.kwb
0 test --json s.exe
0 payload --json s.exe
0 decode -m LH5 -s $size raw.lh5 EXTRACT_DIR.out
0 -q create EXTRACT_DIR.kwb -C tree docs
# partly bad: some entries failed, were cut off or not found
0 list bad.kwb
1 test bad.kwb
1 -q extract -C EXTRACT_DIR bad.kwb
1 list cut.kwb
1 test cut.kwb
1 -q extract -C EXTRACT_DIR cut.kwb
1 list a.kwb readme.txt nothing.txt
1 test a.kwb nothing.txt
1 -q extract -C EXTRACT_DIR a.kwb readme.txt nothing.txt
1 payload sbad.exe
1 test --json bad.kwb
1 decode -m LH5 -s $size rawcut.lh5 EXTRACT_DIR.out
1 -q create EXTRACT_DIR.kwb fifo text.txt
# usage
2 list
2 test --no-such-option a.kwb
2 extract -O -C EXTRACT_DIR a.kwb
2 payload
2 nonsense a.kwb
# nothing usable
3 list text.txt
3 test text.txt
3 extract -C EXTRACT_DIR text.txt
3 list missing.kwb
3 test missing.kwb
3 extract -C EXTRACT_DIR missing.kwb
3 list empty.kwb
3 test empty.kwb
3 extract -C EXTRACT_DIR empty.kwb
3 list empty.kwb nothing.txt
3 list --json empty.kwb nothing.txt
3 test empty.kwb nothing.txt
3 -q extract -C EXTRACT_DIR empty.kwb nothing.txt
3 list sbad.exe
3 test --json sbad.exe
3 payload a.kwb
3 payload missing.exe
3 decode -m LH5 -s 10 missing.lh5 EXTRACT_DIR.out
3 create EXTRACT_DIR.kwb missing
3 create EXTRACT_DIR.kwb fifo
3 create EXTRACT_DIR.kwb /dev/null
EOF_TABLE
# Partly bad extraction: the good entries are out, the bad one is not.
[[ -f x15/readme.txt && -f x15/docs/notes.txt && ! -e x15/docs/manual.txt ]] ||
  fail "extract bad.kwb: $(ls -R x15)"
