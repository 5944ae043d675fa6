#!/usr/bin/env bash
# What list, test and extract say about files that are not archives, empty
# files and truncated archives; NAME selections; "-" as the archive; and the
# command line's own errors.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/docs tree/src
seq 1 3000 > tree/docs/manual.txt
seq 1 2000 > tree/docs/notes.TXT
printf 'int main() {}\n' > tree/src/main.c
printf 'readme\n' > tree/readme.md
"$PRESSOR" create -q -C tree a.kwb docs src readme.md

# Not an archive: named, exit 3 (nothing usable), nothing printed on stdout.
printf 'hello world\n' > text.txt
for command in list test extract; do
  expect_status 3 "$PRESSOR" "$command" text.txt
  grep -qx 'pressor: text.txt: not a pressor archive or installer' err.txt ||
    fail "$command text.txt: $(cat err.txt)"
  [[ ! -s out.txt ]] || fail "$command text.txt printed: $(cat out.txt)"
done

# Empty: not one byte, so nothing usable; the command says it holds nothing.
: > empty.kwb
expect_status 3 "$PRESSOR" test empty.kwb
grep -q 'empty.kwb is empty: it holds no entries' err.txt || fail "test empty: $(cat err.txt)"
expect_status 3 "$PRESSOR" list empty.kwb
grep -q 'warning: empty.kwb is empty' err.txt || fail "list empty: $(cat err.txt)"
# With a NAME too: still nothing usable, and every command names the NAME
# first, then says what the file holds.
for command in list test extract; do
  expect_status 3 "$PRESSOR" "$command" empty.kwb nothing.txt
  [[ $(head -n 1 err.txt) == 'pressor: nothing.txt: not found in the archive' ]] ||
    fail "$command empty.kwb nothing.txt: $(cat err.txt)"
  grep -q 'empty.kwb is empty' err.txt || fail "$command empty.kwb nothing.txt: $(cat err.txt)"
done

# Cut at an entry boundary: the entries end before the header's total; the
# ones before the cut are good (exit 1).
first=$("$PRESSOR" -v list a.kwb | awk '$NF == "docs\\notes.TXT" { print $(NF-1) }' | tr -d ,)
[[ -n $first ]] || fail "no offset in list -v"
# The entry header (25 bytes) and name (14) of notes.TXT lie before its data.
head -c $((first - 25 - 14)) a.kwb > cut.kwb
expect_status 1 "$PRESSOR" test cut.kwb
grep -q 'cut.kwb: entries end after .* of .* data bytes: truncated' out.txt ||
  fail "test cut: $(cat out.txt)"
expect_status 1 "$PRESSOR" list cut.kwb
grep -q 'warning: cut.kwb: entries end after .* data bytes: truncated' err.txt ||
  fail "list cut: $(cat err.txt)"
expect_status 1 "$PRESSOR" -q extract -C cut cut.kwb
grep -q 'truncated' err.txt || fail "extract cut: $(cat err.txt)"
cmp cut/docs/manual.txt tree/docs/manual.txt || fail "extract cut: the entry that is there"

# Selections: wildcards, folders, either separator, either case.
names() { awk 'NR > 3 && !/^-/ && NF >= 8 { print $NF }' out.txt | tr '\n' ' '; }
expect_status 0 "$PRESSOR" list a.kwb '*.txt'
[[ $(names) == 'docs\manual.txt docs\notes.TXT ' ]] || fail "*.txt: $(names)"
expect_status 0 "$PRESSOR" list a.kwb DOCS/
[[ $(names) == 'docs\manual.txt docs\notes.TXT ' ]] || fail "DOCS/: $(names)"
expect_status 0 "$PRESSOR" list a.kwb 'src\m?in.[a-c]' 'read*'
[[ $(names) == 'src\main.c readme.md ' ]] || fail "? and []: $(names)"
expect_status 1 "$PRESSOR" test a.kwb 'docs/*' '*.zip'
grep -q "^OK: 2 entries tested" out.txt && fail "test with an unmatched name said OK"
grep -q '\*.zip: not found in the archive' err.txt || fail "unmatched pattern: $(cat err.txt)"
expect_status 0 "$PRESSOR" -q extract -C sel a.kwb 'docs'
[[ -e sel/docs/notes.TXT && ! -e sel/readme.md ]] || fail "extract a folder"

# "-": standard input, from a pipe or a file, also for -O.
cat a.kwb | "$PRESSOR" test - > out.txt || fail "test from a pipe"
grep -q '^OK: 4 entries tested' out.txt || fail "test -: $(cat out.txt)"
expect_status 0 "$PRESSOR" test -j 3 - < a.kwb
grep -q '^OK: 4 entries tested' out.txt || fail "test -j 3 - <: $(cat out.txt)"
cat a.kwb | "$PRESSOR" extract -O - docs/manual.txt | cmp - tree/docs/manual.txt ||
  fail "extract -O from a pipe"
cat a.kwb | "$PRESSOR" -q extract -C piped - || fail "extract from a pipe"
cmp piped/src/main.c tree/src/main.c || fail "extract from a pipe: bytes"

# Of case-blind duplicates create stores the first in the walk's order and
# skips the later one, naming both (exit 1).
mkdir -p dup/web && printf 'a' > dup/web/Index.html && printf 'b' > dup/web/index.html
expect_status 1 "$PRESSOR" create dup.kwb -C dup web
grep -q '^pressor: Cannot store "web/index.html": its name differs from "web/Index.html" only in case' err.txt ||
  fail "duplicates: $(cat err.txt)"
[[ $("$PRESSOR" extract -O dup.kwb 'web/index.html') == a ]] || fail "duplicates: the first is not the one stored"

# The command line's own mistakes exit 2 with the pressor: prefix.
expect_status 2 "$PRESSOR"
grep -q '^Usage: pressor' out.txt || fail "bare pressor shows no usage"
expect_status 2 "$PRESSOR" -C out x a.kwb
grep -q '^pressor: option -C belongs after the command' err.txt || fail "-C first: $(cat err.txt)"
expect_status 2 "$PRESSOR" list
grep -q '^pressor: ' err.txt || fail "parse error without prefix: $(cat err.txt)"
expect_status 2 "$PRESSOR" test -k nonsense a.kwb
grep -q '^pressor: Invalid key: expected a 32-bit number' err.txt || fail "key: $(cat err.txt)"
expect_status 2 "$PRESSOR" list --name-encoding klingon a.kwb
[[ ! -s out.txt ]] || fail "list printed before the code-page error"
expect_status 2 "$PRESSOR" extract --max-size 10q a.kwb
grep -q 'expected a number of bytes, optionally with k, M or G, not "10q"' err.txt ||
  fail "--max-size 10q: $(cat err.txt)"
expect_status 1 "$PRESSOR" -q extract -C small --max-size 10k a.kwb
grep -q 'more than --max-size 10,240' err.txt || fail "--max-size 10k: $(cat err.txt)"
expect_status 0 "$PRESSOR" -q extract -C big --max-size 1M a.kwb
expect_status 0 "$PRESSOR" test -j 0 a.kwb
expect_status 0 "$PRESSOR" -q create -j 0 j0.kwb -C tree docs

# "-k -" takes the key from a pipe when standard input is not the archive.
"$PRESSOR" create -q -k 4242 locked.kwb -C tree docs
echo 4242 | "$PRESSOR" test -k - locked.kwb > out.txt || fail "key from a pipe"
