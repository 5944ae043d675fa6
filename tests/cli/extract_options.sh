#!/usr/bin/env bash
# extract and test as users meet them: existing files kept unless
# --overwrite, names selected with "/" or "\", names not found reported,
# a wrong key, raw streams, and the exit status of each.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/docs
printf 'readme\n' > tree/readme.txt
seq 1 5000 > tree/docs/manual.txt
"$PRESSOR" create -q -C tree a.kwb .

# Selected by name, with "/" as on the host or "\" as stored.
expect_status 0 "$PRESSOR" -q extract -C one a.kwb docs/manual.txt
[[ ! -e one/readme.txt ]] && cmp one/docs/manual.txt tree/docs/manual.txt || fail "select with /"
expect_status 0 "$PRESSOR" -q extract -C two a.kwb 'DOCS\MANUAL.TXT'
cmp two/docs/manual.txt tree/docs/manual.txt || fail "select with \\, other case"

# A name that matches nothing is reported and fails the run.
expect_status 1 "$PRESSOR" -q extract -C three a.kwb readme.txt missing.txt
grep -q 'missing.txt: not found in the archive' err.txt || fail "unmatched name not reported"
[[ -e three/readme.txt ]] || fail "the matched name was not extracted"

# Existing files are kept and listed unless --overwrite.
printf 'mine\n' > three/readme.txt
expect_status 1 "$PRESSOR" -q extract -C three a.kwb
grep -q 'readme.txt exists, not replaced' err.txt || fail "skipped file not listed"
[[ $(cat three/readme.txt) == mine ]] || fail "existing file replaced"
expect_status 0 "$PRESSOR" -q extract --overwrite -C three a.kwb
cmp three/readme.txt tree/readme.txt || fail "--overwrite did not replace"

# --overwrite makes a new file: a hard link to the old one keeps its bytes.
printf 'outside\n' > outside.txt
ln -f outside.txt three/readme.txt
expect_status 0 "$PRESSOR" -q extract --overwrite -C three a.kwb
[[ $(cat outside.txt) == outside ]] || fail "--overwrite wrote through a hard link"
cmp three/readme.txt tree/readme.txt || fail "--overwrite after a hard link"

# A locked archive: no key, a wrong key, the right key from the environment.
"$PRESSOR" create -q -k 4711 -C tree locked.kwb .
expect_status 1 "$PRESSOR" test locked.kwb
grep -q 'File locked -- valid key required' out.txt || fail "locked entry without key"
expect_status 1 "$PRESSOR" -q extract -k 99 -C wrong locked.kwb
grep -q 'File locked -- valid key required' err.txt || fail "wrong key message"
[[ ! -e wrong/readme.txt && ! -e wrong/docs/manual.txt ]] || fail "a file remains after a wrong key"
PRESSOR_KEY=4711 expect_status 0 "$PRESSOR" -q extract -C right locked.kwb
cmp right/docs/manual.txt tree/docs/manual.txt || fail "right key"
if "$PRESSOR" list locked.kwb | grep -q 4711; then fail "the key is shown"; fi

# Raw streams: encode writes only the stream, decode gives the input back.
for method in RLE LZH LH5; do
  "$PRESSOR" encode -m $method tree/docs/manual.txt raw.$method
  "$PRESSOR" decode -m $method -s "$(stat -c %s tree/docs/manual.txt)" raw.$method back.$method
  cmp back.$method tree/docs/manual.txt || fail "$method raw round trip"
done
head -c 1000 /dev/urandom > noise
expect_status 1 "$PRESSOR" encode -m LH5 noise noise.lh5
grep -q 'Could not compress data' err.txt || fail "incompressible message"
[[ ! -s out.txt ]] || fail "encode wrote something on failure"

# Usage errors exit 2.
expect_status 2 "$PRESSOR" bogus
grep -q 'unknown command "bogus"' err.txt || fail "unknown command not named"
expect_status 2 "$PRESSOR" extract
expect_status 2 "$PRESSOR" encode -m XYZ tree/readme.txt
expect_status 2 "$PRESSOR" decode -m LZH tree/readme.txt
expect_status 0 "$PRESSOR" --version
grep -q '^pressor ' out.txt || fail "--version"
echo ok
