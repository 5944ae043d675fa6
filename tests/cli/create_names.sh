#!/usr/bin/env bash
# Stored names: as given, relative to the current folder or -C, "." parts
# dropped, "\" between parts, folders walked in sorted order; names that the
# code page cannot hold, that are too long or that extraction would refuse
# are each skipped and named, while the rest is stored and the exit status
# is 1; when nothing is left to store, nothing is written and it is 3.
source "$(dirname "$0")/lib/common.sh"
names() { "$PRESSOR" list "$1" | awk 'NR > 3 && !/^---/ { print $NF }' | sed '$d'; }

mkdir -p tree/docs tree/b
echo readme > tree/readme.txt
echo manual > tree/docs/manual.txt
echo z > tree/b/z.txt
echo a > tree/a.txt

"$PRESSOR" create -q -C tree a.kwb .
[[ $(names a.kwb) == $'a.txt\nb\\z.txt\ndocs\\manual.txt\nreadme.txt' ]] || fail "-C tree .: $(names a.kwb)"

"$PRESSOR" create -q b.kwb ./tree/docs/ tree//readme.txt tree/readme.txt
[[ $(names b.kwb) == $'tree\\docs\\manual.txt\ntree\\readme.txt' ]] || fail "as given: $(names b.kwb)"

# The archive being written is never stored in itself.
"$PRESSOR" create -q -C tree tree/self.kwb .
"$PRESSOR" create -C tree tree/self.kwb . > out.txt 2> err.txt
[[ $(cat err.txt) == 'pressor: "self.kwb" is the archive being written; not stored' ]] \
  || fail "self: $(cat err.txt)"
rm tree/self.kwb

# cp437 holds é and ü; another code page is chosen with --name-encoding.
mkdir intl && echo x > "intl/café ü.txt"
"$PRESSOR" create -q i.kwb intl
[[ $("$PRESSOR" list i.kwb | grep -c 'intl\\café ü.txt$') == 1 ]] || fail "cp437 name"
"$PRESSOR" create -q --name-encoding cp850 j.kwb intl
[[ $("$PRESSOR" list --name-encoding cp850 j.kwb | grep -c 'café ü.txt$') == 1 ]] || fail "cp850"

# Names the archive cannot hold: each one named and skipped, the rest stored
# (exit 1); an older archive is replaced by the new one.
mkdir bad
echo x > "bad/日本.txt"
echo x > 'bad/back\slash.txt'
echo x > bad/fine.txt
long=$(printf 'd%.0s' {1..200})
mkdir "bad/$long" && echo x > "bad/$long/$(printf 'f%.0s' {1..60})"
echo keep > old.kwb
expect_status 1 "$PRESSOR" create old.kwb bad
[[ $(cat out.txt) == 'old.kwb: 1 file, 2 bytes in '*', 3 skipped' ]] || fail "skipped names: stdout $(cat out.txt)"
expected="pressor: Cannot store \"bad/back\\slash.txt\": \"\\\" separates folders in stored names and cannot be part of one
pressor: Cannot store \"bad/$long/$(printf 'f%.0s' {1..60})\": the name is 265 bytes long; at most 255 fit
pressor: Cannot store \"bad/日本.txt\": the name has a character that cp437 cannot hold"
[[ $(cat err.txt) == "$expected" ]] || fail "skipped names: $(cat err.txt)"
[[ $(names old.kwb) == 'bad\fine.txt' ]] || fail "skipped names: stored $(names old.kwb)"

# Nothing left to store: exit 3, no archive written.
check_refused() {  # path, message: nothing usable to store, exit 3
  expect_status 3 "$PRESSOR" create -q r.kwb "$1"
  [[ $(cat err.txt) == "$2"$'\npressor: nothing to store: no path given is a file or folder that can be stored; nothing written' ]] || fail "$1: $(cat err.txt)"
  [[ ! -e r.kwb ]] || fail "$1: r.kwb written"
}
check_refused ../"$(basename "$work")"/tree/a.txt \
  "pressor: Cannot store \"../$(basename "$work")/tree/a.txt\": the name climbs out of the target with \"..\""
check_refused "$work/tree/a.txt" "pressor: Cannot store \"$work/tree/a.txt\": the name is an absolute path"
check_refused missing "pressor: \"missing\": No such file or directory; not stored"
rm -f "bad/fine.txt"
echo keep > old.kwb
expect_status 3 "$PRESSOR" create -q old.kwb bad
[[ $(tail -1 err.txt) == 'pressor: nothing to store: every file found was skipped; nothing written' ]] ||
  fail "all skipped: $(cat err.txt)"
[[ $(cat old.kwb) == keep ]] || fail "all skipped: the older archive was touched"

# Files that are not regular are left out and named, even with -q, since
# they make the exit status 1; the note on the archive itself is quiet.
mkfifo tree/pipe
expect_status 1 "$PRESSOR" create -C tree p.kwb .
[[ $(cat err.txt) == 'pressor: "pipe" is not a regular file; not stored' ]] || fail "fifo: $(cat err.txt)"
[[ $(names p.kwb | wc -l) == 4 ]] || fail "fifo: $(names p.kwb)"
expect_status 1 "$PRESSOR" -q create -C tree tree/q.kwb .
expect_status 1 "$PRESSOR" -q create -C tree tree/q.kwb .  # now q.kwb is there too
[[ $(cat err.txt) == 'pressor: "pipe" is not a regular file; not stored' && ! -s out.txt ]] ||
  fail "-q: $(cat out.txt err.txt)"
echo OK
