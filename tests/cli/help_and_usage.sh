#!/usr/bin/env bash
# Small faults of help texts and usage errors: list --help shows -v, test's
# limits speak of decoding, decode refuses a negative or empty --size as a
# usage error, --texts of the wrong line count is a usage error, and -k -
# with the archive on standard input says why the key cannot come from
# there and what would do.
source "$(dirname "$0")/lib/common.sh"

expect_status 0 "$PRESSOR" list --help
grep -q '^  -v,--verbose  .*checksum' out.txt || fail "list --help: $(cat out.txt)"
expect_status 0 "$PRESSOR" test --help
grep -q -- '--max-size SIZE  *Fail each entry larger than SIZE without decoding it' out.txt &&
  grep -q -- '--max-total SIZE  *Decode no more than SIZE' out.txt || fail "test --help: $(cat out.txt)"
! grep -qi 'write' out.txt || fail "test --help speaks of writing: $(cat out.txt)"

printf 'abc\n' > a.txt
"$PRESSOR" encode -m LH5 a.txt a.lh5
# --size | exit | first line of standard error
cases=(
  "-1|2|pressor: --size: Value -1 not in range 0 to 2147483647"
  "|2|pressor: --size: expected a number of bytes, not an empty text"
  "2147483648|2|pressor: --size: Value 2147483648 not in range 0 to 2147483647"
  "4|0|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r size want message <<< "$c"
  expect_status "$want" "$PRESSOR" decode -m LH5 -s "$size" a.lh5 out.bin
  [[ $(head -1 err.txt) == "$message" ]] || fail "decode -s '$size': $(cat err.txt)"
done
cmp a.txt out.bin || fail "decode -s 4"

# --texts with 7 lines: a usage error, nothing written.
mkdir setup && printf '#!/bin/sh\n' > setup/qor_s32.exe
seq 1 7 > seven.txt
expect_status 2 "$PRESSOR" sfx --texts seven.txt -C setup -o inst qor_s32.exe
grep -q '"seven.txt" has 7 lines; a launcher takes exactly 8 texts' err.txt || fail "$(cat err.txt)"
[[ ! -e inst ]] || fail "an installer was written"

# -k - with the archive on standard input and no terminal to ask on.
printf 'x\n' > x.txt
"$PRESSOR" create -q -k 77 locked.kwb x.txt
if ! command -v setsid > /dev/null; then
  echo "*** SKIPPED the key on standard input: setsid is missing (Debian package util-linux) ***" >&2
  exit 77
fi
set +e
setsid "$PRESSOR" test -k - - < locked.kwb > out.txt 2> err.txt
status=$?
set -e
[[ $status == 2 ]] || fail "test -k - - exited $status: $(cat err.txt)"
grep -q '^pressor: -k -: the key cannot come from standard input, which carries the archive, .*PRESSOR_KEY$' err.txt ||
  fail "test -k - -: $(cat err.txt)"
PRESSOR_KEY=77 expect_status 0 "$PRESSOR" test - < locked.kwb
