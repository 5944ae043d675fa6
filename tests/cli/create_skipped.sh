#!/usr/bin/env bash
# Paths create cannot store as asked: a FIFO or device is skipped and named
# (never opened: a FIFO would wait for a writer), the archive is written with
# the rest and the exit status is 1; paths of which none can be stored exit 3
# and leave no archive, while an empty folder makes a good, empty one; a file
# that changes while it is read is stored as read, named, and exits 1.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/sub empty
printf 'hello\n' > tree/a.txt
seq 1 5000 > tree/sub/b.txt
mkfifo tree/sub/pipe fifo
ln -s nowhere tree/dangling
ln -s nowhere dangling

# The entries' names, one per line, in archive order.
names() { "$PRESSOR" list --json "$1" | python3 -c '
import json, sys
for e in json.load(sys.stdin)["entries"]: print(e["name"])'; }

pipe='pressor: "fifo" is not a regular file; not stored'
none='pressor: nothing to store: no path given is a file or folder that can be stored; nothing written'
# status | paths | stderr ("\n" between lines) | entries ("-": no archive)
while IFS='|' read -r want paths expected entries; do
  [[ -z $want || $want == \#* ]] && continue
  rm -f out.kwb
  # shellcheck disable=SC2086
  run_status timeout 20 "$PRESSOR" create -q out.kwb $paths
  [[ $status == "$want" ]] || fail "create $paths exited $status, not $want: $(cat err.txt)"
  [[ $(cat err.txt) == "$(printf '%b' "$expected")" ]] || fail "create $paths: $(cat err.txt)"
  if [[ $entries == - ]]; then
    [[ ! -e out.kwb ]] || fail "create $paths left an archive"
    [[ $(LC_ALL=C ls -A | tr '\n' ' ') == 'dangling empty err.txt fifo out.txt tree ' ]] ||
      fail "create $paths left $(ls -A)"
  else
    [[ $(names out.kwb | tr '\n' ' ') == "${entries:+$entries }" ]] ||
      fail "create $paths stored $(names out.kwb | tr '\n' ' ')"
  fi
done <<EOF_TABLE
# nothing that can be stored: exit 3, no archive, no temporary file
3|fifo|$pipe\n$none|-
3|/dev/zero|pressor: "/dev/zero" is not a regular file; not stored\n$none|-
3|/dev/null fifo|pressor: "/dev/null" is not a regular file; not stored\n$pipe\n$none|-
3|dangling|pressor: "dangling" is a broken link; not stored\n$none|-
# skipped beside what is stored: exit 1, the archive holds the rest
1|fifo tree/a.txt|$pipe|tree\a.txt
1|/dev/null tree/a.txt|pressor: "/dev/null" is not a regular file; not stored|tree\a.txt
1|tree|pressor: "tree/dangling" is a broken link; not stored\npressor: "tree/sub/pipe" is not a regular file; not stored|tree\a.txt tree\sub\b.txt
# an empty folder is a good, empty archive
0|empty||
0|empty tree/a.txt||tree\a.txt
EOF_TABLE

# An older archive stays when there is nothing to store.
echo older > keep.kwb
expect_status 3 "$PRESSOR" create keep.kwb fifo
[[ $(cat keep.kwb) == older ]] || fail "nothing to store replaced the older archive"

# A file that grows while it is read: files in /proc give their size as 0
# and hold more. The entry holds the bytes the size promised, the archive is
# written, and the file is named. (A file with data comes after it: of empty
# files alone an archive shows none, and none is written.)
if [[ -r /proc/version ]]; then
  mkdir grows
  ln -s /proc/version grows/version
  printf 'data\n' > grows/z.txt
  for method in LH5 NON; do
    expect_status 1 "$PRESSOR" create -q -m "$method" grew.kwb -C grows version z.txt
    [[ $(cat err.txt) == 'pressor: "grows/version" changed while it was being stored: it grew past the 0 bytes it had; only those are stored' ]] ||
      fail "grew, $method: $(cat err.txt)"
    expect_status 0 "$PRESSOR" test grew.kwb
    [[ $(names grew.kwb | tr '\n' ' ') == "version z.txt " ]] || fail "grew, $method: $(names grew.kwb)"
  done
else
  echo "SKIP: no /proc/version here; the file that grows while it is read is not tried" >&2
fi

# Empty files alone: no archive that would show none of them.
mkdir only-empty
: > only-empty/a
: > only-empty/b
expect_status 3 "$PRESSOR" create e.kwb -C only-empty .
grep -q 'every file is empty' err.txt || fail "empty files alone: $(cat err.txt)"
[[ ! -e e.kwb ]] || fail "empty files alone wrote an archive"
echo OK

# An installer built from paths follows the same rules as an archive (a
# sanitizer build's stub is too large to carry a payload).
stub=$(dirname "$PRESSOR")/pressor-launcher-stub
if ! stub_carries_payload "$stub"; then
  echo "*** SKIPPED sfx from paths: no launcher stub small enough beside $PRESSOR ***" >&2
  exit 0
fi
expect_status 1 "$PRESSOR" -q sfx --force -o inst tree/a.txt fifo
grep -q '"fifo" is not a regular file' err.txt || fail "sfx skip not named: $(cat err.txt)"
[[ -s inst ]] || fail "sfx wrote no installer beside a skipped path"
expect_status 3 "$PRESSOR" -q sfx --force -o inst2 fifo
[[ ! -e inst2 ]] || fail "sfx wrote an installer with nothing to store"

# A setup program that is skipped would make an installer that starts
# nothing: refused with exit 3 and nothing written, --force or not. (A
# sparse file of 2 GiB is one that cannot be stored, root or not.)
mkdir setup && truncate -s 2G setup/qor_s32.exe && echo x > setup/readme.txt
for force in "" --force; do
  expect_status 3 "$PRESSOR" -q sfx $force -o inst3 -C setup .
  [[ $(tail -1 err.txt) == 'pressor: The installer was not built: its setup program qor_s32.exe was skipped (the reason is above)' ]] ||
    fail "sfx $force, setup skipped: $(cat err.txt)"
  [[ ! -e inst3 ]] || fail "sfx $force wrote an installer whose setup program was skipped"
done
