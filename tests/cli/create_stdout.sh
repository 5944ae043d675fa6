#!/usr/bin/env bash
# Archives to standard output: "create -" and "sfx -o -" write there the
# same bytes they write to a file, and every message (the summary and -v's
# lines too) goes to stderr; a run that fails there leaves what it wrote
# and says so in its exit status; standard output redirected into the tree
# is not stored in itself; a terminal is refused (exit 2), as tar and gzip
# refuse one.
source "$(dirname "$0")/lib/common.sh"
export SOURCE_DATE_EPOCH=946684800

mkdir -p tree/docs
seq 1 3000 > tree/docs/numbers.txt
head -c 700000 /dev/urandom > tree/noise.bin   # stored, beyond the writer's memory per entry
echo hello > tree/readme.txt

"$PRESSOR" create -q file.kwb -C tree .
for verbosity in "" -v -vv; do
  # shellcheck disable=SC2086
  "$PRESSOR" $verbosity create - -C tree . > piped.kwb 2> err.txt || fail "create - $verbosity"
  cmp -s piped.kwb file.kwb || fail "create - $verbosity: not the bytes of the archive file"
  grep -q '^standard output: 3 files, ' err.txt || fail "create - $verbosity: summary $(cat err.txt)"
done
grep -q 'readme.txt$' err.txt || fail "create -vv -: no entry lines on stderr"

# Through a pipe, as list reads it.
"$PRESSOR" -q create - -C tree . | "$PRESSOR" list - > out.txt
grep -q '3 files$' out.txt || fail "create - | list -: $(cat out.txt)"
"$PRESSOR" -q create - -C tree . | "$PRESSOR" test - > out.txt || fail "create - | test -"

# Standard output redirected to a file in the tree is left out, with a note.
"$PRESSOR" create - -C tree . > tree/self.kwb 2> err.txt
grep -q '^pressor: "self.kwb" is the archive being written; not stored$' err.txt ||
  fail "self: $(cat err.txt)"
cmp -s tree/self.kwb file.kwb || fail "self: the archive differs"
rm tree/self.kwb

# A failed write: the error is named and the exit status is not 0.
set +e
"$PRESSOR" -q create - -C tree . > /dev/full 2> err.txt
status=$?
set -e
[[ $status == 1 ]] || fail "/dev/full: exit $status"
grep -q 'No space left on device' err.txt || fail "/dev/full: $(cat err.txt)"

# A terminal is refused before anything is read.
if command -v script > /dev/null; then
  for args in "create - tree" "sfx -o - tree"; do
    script -qec "$PRESSOR $args; echo status=\$?" /dev/null > tty.txt 2>&1 || true
    grep -q 'refusing to write an archive to a terminal' tty.txt || fail "$args on a terminal: $(cat tty.txt)"
    grep -q 'status=2' tty.txt || fail "$args on a terminal: $(cat tty.txt)"
  done
else
  echo "*** SKIPPED the terminal refusal: script (Debian package bsdutils) is missing ***" >&2
fi

# sfx -o -: the installer's bytes, the summary on stderr; a refused one
# writes nothing there (a sanitizer build's stub is too large to carry a
# payload).
stub=$(dirname "$PRESSOR")/pressor-launcher-stub
if ! stub_carries_payload "$stub"; then
  echo "*** SKIPPED sfx -o -: no launcher stub small enough beside $PRESSOR ***" >&2
  echo OK
  exit 0
fi
printf '#!/bin/sh\necho setup\n' > tree/qor_s32.exe
"$PRESSOR" -q sfx --force -o inst.exe -C tree .
"$PRESSOR" sfx --force -o - -C tree . > piped.exe 2> err.txt || fail "sfx -o -: $(cat err.txt)"
cmp -s piped.exe inst.exe || fail "sfx -o -: not the bytes of the installer file"
grep -q '^standard output: stub ' err.txt || fail "sfx -o -: summary $(cat err.txt)"
expect_status 1 "$PRESSOR" sfx -o - -C tree .
[[ ! -s out.txt ]] || fail "a refused sfx -o - wrote $(wc -c < out.txt) bytes"
echo OK
