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

# Bytes after a complete archive are left alone; test warns about them.
{ cat a.kwb; head -c 30 /dev/zero | tr '\0' '\377'; } > junk.kwb
expect_status 0 "$PRESSOR" test junk.kwb
grep -q '^OK: 2 entries tested' out.txt || fail "test with junk: $(cat out.txt)"
grep -q 'warning: 30 bytes after the last entry are not part of the archive' err.txt ||
  fail "no warning about the junk: $(cat err.txt)"
expect_status 0 "$PRESSOR" -q extract -C junk junk.kwb
cmp junk/docs/manual.txt tree/docs/manual.txt || fail "extract with junk"
expect_status 0 "$PRESSOR" test a.kwb
[[ ! -s err.txt ]] || fail "test warned about a clean archive: $(cat err.txt)"

# Names are checked as they will be written: stored as the bytes
# "KKaKKa..." they pass, but in IBM037 they read "../../escaped.txt", and
# UTF-7 spells the same with "+AC4-" for each ".".
one_entry() {  # one_entry FILE NAME-LENGTH NAME: a stored archive of "x\n" under NAME (printf escapes)
  printf "KWOB\x1aNON\x02\0\0\0\x01\0\0\0\0\0\0\0\0$2\0\0\0\xc9\x24\x20\0\x02\0\0\0\x02\0\0\0\0\x82\0\0\0\0\0\0\0$3x\n" > "$1"
}
one_entry ibm037.kwb '\x11' '\x4b\x4b\x61\x4b\x4b\x61\x85\xa2\x83\x81\x97\x85\x84\x4b\xa3\xa7\xa3'
one_entry utf7.kwb '\x1d' '+AC4ALgAvAC4ALgAv-escaped.txt'
for encoding in IBM037 UTF-7; do
  mkdir -p enc/a/b
  archive=ibm037.kwb; [[ $encoding == UTF-7 ]] && archive=utf7.kwb
  expect_status 0 "$PRESSOR" list "$archive"
  expect_status 1 "$PRESSOR" -q extract -C enc/a/b/out --name-encoding $encoding "$archive"
  grep -q 'Unsafe name "../../escaped.txt" in archive' err.txt || fail "$encoding: $(cat err.txt)"
  [[ -z $(find enc -type f) ]] || fail "$encoding: written: $(find enc -type f)"
  expect_status 1 "$PRESSOR" -q extract --overwrite -C enc/a/b/out --name-encoding $encoding "$archive"
  [[ -z $(find enc -type f) ]] || fail "$encoding --overwrite: written: $(find enc -type f)"
done

# A negative total in the header is shown as what it is, not as a size.
printf 'KWOB\x1aNON\xfb\xff\xff\xff\x01\0\0\0\0\0\0\0\0' > negative.kwb
expect_status 0 "$PRESSOR" list negative.kwb
grep -q 'total invalid (-5), not locked' out.txt || fail "negative total: $(cat out.txt)"

# Existing files are kept and listed unless --overwrite.
printf 'mine\n' > three/readme.txt
expect_status 1 "$PRESSOR" -q extract -C three a.kwb
grep -qx 'pressor: three/readme.txt exists, not replaced (use --overwrite)' err.txt ||
  fail "skipped file not listed by its host path: $(cat err.txt)"
# A kept file in a folder is named by its host path too, "/" between folders.
expect_status 1 "$PRESSOR" -q extract -C two/ a.kwb
grep -qx 'pressor: two/docs/manual.txt exists, not replaced (use --overwrite)' err.txt ||
  fail "kept file in a folder: $(cat err.txt)"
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
# The locked entry leaves nothing; the others go on (readme.txt is stored,
# and stored data are never locked).
[[ ! -e wrong/docs/manual.txt ]] || fail "a file remains after a wrong key"
cmp wrong/readme.txt tree/readme.txt || fail "the entry after a failed one was not extracted"
grep -q '1 entry failed: docs\\manual.txt' err.txt || fail "no summary of the failed entry"
# -O with a wrong key: the failed entry's bytes never reach standard output,
# and the stored entry, which passes, does.
expect_status 1 "$PRESSOR" -q extract -O -k 99 locked.kwb docs/manual.txt
[[ ! -s out.txt ]] || fail "-O wrote $(stat -c %s out.txt) bytes of a failed entry"
expect_status 1 "$PRESSOR" -q extract -O -k 99 locked.kwb
cmp out.txt tree/readme.txt || fail "-O after a failed entry"
# An entry held beyond memory goes through a scratch file; one that cannot be
# made fails the entry, naming the folder, and writes nothing.
TMPDIR=$work/no-such-folder expect_status 0 "$PRESSOR" -q extract -O -k 4711 locked.kwb docs/manual.txt
cmp out.txt tree/docs/manual.txt || fail "-O of a small entry needs no scratch file"
mkdir big && head -c 70M /dev/urandom > big/big.bin
"$PRESSOR" create -q -m NON big.kwb -C big .
TMPDIR=$work/no-such-folder expect_status 1 "$PRESSOR" -q extract -O big.kwb
[[ ! -s out.txt ]] || fail "-O wrote part of an entry it could not hold"
grep -q "Cannot create a file in \"$work/no-such-folder\"" err.txt || fail "-O scratch: $(cat err.txt)"
expect_status 0 "$PRESSOR" -q extract -O big.kwb
cmp out.txt big/big.bin || fail "-O of an entry held in a scratch file"
rm -r big big.kwb out.txt
PRESSOR_KEY=4711 expect_status 0 "$PRESSOR" -q extract -C right locked.kwb
cmp right/docs/manual.txt tree/docs/manual.txt || fail "right key"
if "$PRESSOR" list locked.kwb | grep -q 4711; then fail "the key is shown"; fi

# Threads that cannot get a handle each: a clear error, not an abort. Forty
# entries on forty threads want more handles than the limit leaves (room
# stays for the shell and a sanitizer's runtime).
mkdir -p many
for i in $(seq 1 40); do echo "$i" > many/f$i.txt; done
"$PRESSOR" create -q many.kwb -C many .
(ulimit -n 24; expect_status 1 "$PRESSOR" test -j 40 many.kwb)
grep -q 'Too many open files' err.txt || fail "test -j without handles: $(cat err.txt)"

# Raw streams: encode writes only the stream, decode gives the input back.
for method in RLE LZH LH5; do
  "$PRESSOR" encode -m $method tree/docs/manual.txt raw.$method
  "$PRESSOR" decode -m $method -s "$(stat -c %s tree/docs/manual.txt)" raw.$method back.$method
  cmp back.$method tree/docs/manual.txt || fail "$method raw round trip"
done
# decode -s N writes exactly N bytes, also when they are the start of the
# stream, and fails, writing nothing, when the stream ends before them.
seq 1 300 > plain.txt  # 1,092 bytes
for method in LZH LH5; do
  "$PRESSOR" encode -m $method plain.txt raw.$method
  expect_status 0 "$PRESSOR" decode -m $method -s 100 raw.$method part.$method
  cmp part.$method <(head -c 100 plain.txt) || fail "$method prefix of 100 bytes"
  expect_status 1 "$PRESSOR" decode -m $method -s 1093 raw.$method long.$method
  grep -q "The stream ends before 1,093 bytes are decoded" err.txt ||
    fail "$method stream shorter than --size: $(cat err.txt)"
  [[ ! -e long.$method ]] || fail "$method: a failed decode left its output"
done
printf 'A\x94' > lone.rle
expect_status 1 "$PRESSOR" decode -m RLE lone.rle lone.out
grep -q 'The stream ends inside an escape pair' err.txt || fail "RLE lone escape: $(cat err.txt)"
printf 'abc' > abc.rle
expect_status 1 "$PRESSOR" decode -m RLE -s 5 abc.rle short.out
grep -q 'The stream ends before 5 bytes are decoded (it gives 3)' err.txt ||
  fail "RLE short: $(cat err.txt)"

# Data that do not shrink (bytes of a fixed-seed generator) still give a
# valid stream, longer than its input, that decodes back.
LC_ALL=C awk 'BEGIN { srand(17); for (i = 0; i < 5000; i++) printf "%c", int(rand() * 256) }' > noise
for method in RLE LZH LH5; do
  expect_status 0 "$PRESSOR" encode -m "$method" noise noise.coded
  expect_status 0 "$PRESSOR" decode -m "$method" -s "$(stat -c %s noise)" noise.coded noise.back
  cmp noise noise.back || fail "$method: the stream does not decode back"
done
"$PRESSOR" encode -m LH5 noise noise.coded
(($(stat -c %s noise.coded) > $(stat -c %s noise))) || fail "LH5 of noise shrank"

# Pipes in and out: the same bytes as files give.
cat tree/docs/manual.txt | "$PRESSOR" encode -m LH5 > piped.lh5
"$PRESSOR" encode -m LH5 tree/docs/manual.txt from-file.lh5
cmp piped.lh5 from-file.lh5 || fail "encode from a pipe differs"
cat piped.lh5 | "$PRESSOR" decode -m LH5 -s "$(stat -c %s tree/docs/manual.txt)" | cmp - tree/docs/manual.txt ||
  fail "decode from a pipe"

# Usage errors exit 2.
expect_status 2 "$PRESSOR" bogus
grep -q 'unknown command "bogus"' err.txt || fail "unknown command not named"
expect_status 2 "$PRESSOR" extract
expect_status 2 "$PRESSOR" encode -m XYZ tree/readme.txt
expect_status 2 "$PRESSOR" decode -m LZH tree/readme.txt
expect_status 0 "$PRESSOR" --version
grep -q '^pressor ' out.txt || fail "--version"
echo ok
