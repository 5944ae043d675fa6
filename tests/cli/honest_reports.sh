#!/usr/bin/env bash
# What the reports say matches what happened: a NAME that chose nothing is
# counted in test's summary, an entry cut off by the end of the file is
# called truncated (not a bad checksum), an installer built by sfx scans as
# one good archive (its stub carries no copy of the magic), and the
# component's "caMulti" comes with plain words.
source "$(dirname "$0")/lib/common.sh"

mkdir -p doc/jq
for i in 1 2 3 4 5; do seq 1 $((i * 300)) > doc/jq/f$i.txt; done
echo hi > doc/README
"$PRESSOR" create -q doc.kwb doc

# test: the unmatched NAME is in the summary, and the status is 1.
expect_status 1 "$PRESSOR" test doc.kwb 'doc/jq/*' nosuch
[[ $(cat out.txt) == "0 of 5 entries failed, 1 name not found" ]] || fail "test summary: $(cat out.txt)"
[[ $(cat err.txt) == "pressor: nosuch: not found in the archive" ]] || fail "test: $(cat err.txt)"
expect_status 1 "$PRESSOR" x -C out doc.kwb nosuch other
grep -q "^0 files, 0 bytes extracted, 2 names not found$" out.txt || fail "extract summary: $(cat out.txt)"

# An entry whose data run past the end of the file: truncated, whatever
# the decoder made of the bytes that are there. Stored (NON) and coded.
"$PRESSOR" create -q -m NON stored.kwb doc
for archive in doc.kwb stored.kwb; do
  size=$(stat -c %s $archive)
  head -c $((size - 100)) $archive > cut.kwb
  for jobs in 1 4; do
    expect_status 1 "$PRESSOR" test -j $jobs cut.kwb
    grep -q '^FAILED  doc\\jq\\f5.txt: its coded data end after [0-9,]* of [0-9,]* bytes: truncated$' out.txt ||
      fail "test -j $jobs of cut $archive: $(cat out.txt)"
    ! grep -q "checksum\|Read error" out.txt || fail "cut $archive blamed on its data: $(cat out.txt)"
  done
  expect_status 1 "$PRESSOR" x -C "x-$archive" cut.kwb
  grep -q '^pressor: doc\\jq\\f5.txt: its coded data end after [0-9,]* of [0-9,]* bytes: truncated$' err.txt ||
    fail "extract of cut $archive: $(cat err.txt)"
  [[ ! -e "x-$archive/doc/jq/f5.txt" ]] || fail "the cut entry of $archive was written"
done

# A wrong archive type byte: the component's text, then plain words.
python3 -c "
d = bytearray(open('doc.kwb', 'rb').read()); d[12] = 2; open('type2.kwb', 'wb').write(d)"
words="Archive type must be caMulti; the archive type byte is 2, not 1"
expect_status 3 "$PRESSOR" list type2.kwb
[[ $(cat err.txt) == "pressor: type2.kwb: $words" ]] || fail "list: $(cat err.txt)"
expect_status 3 "$PRESSOR" scan type2.kwb
grep -q "^type2.kwb @0: 21 bytes, 0 entries: bad header: $words$" out.txt || fail "scan: $(cat out.txt)"

# An installer built by sfx, alone and inside a disk image: one good
# archive, exit 0. Neither stub carries the magic's five bytes in a row.
mkdir setup && printf '#!/bin/sh\necho hi\n' > setup/qor_s32.exe && echo data > setup/readme.txt
for stub in window terminal; do
  file=$PRESSOR_BUILD/pressor-launcher-stub
  [[ $stub == window ]] || file=$PRESSOR_BUILD/pressor-launcher-terminal-stub
  if ! stub_carries_payload "$file"; then
    echo "*** SKIPPED the scan of a $stub installer: no stub small enough to carry a payload ($file) ***" >&2
    continue
  fi
  "$PRESSOR" sfx -q --stub $stub -C setup -o inst-$stub qor_s32.exe readme.txt 2> /dev/null
  expect_status 0 "$PRESSOR" scan inst-$stub
  [[ $(grep -c ' @' out.txt) == 1 ]] || fail "scan of the $stub installer: $(cat out.txt)"
  grep -q "^inst-$stub: 1 good archive, 0 other places with the magic$" out.txt ||
    fail "scan of the $stub installer: $(cat out.txt)"
  { head -c 5000 /dev/zero; cat inst-$stub; head -c 3000 /dev/zero; } > image.bin
  expect_status 0 "$PRESSOR" scan image.bin
  grep -q "^image.bin: 1 good archive, 0 other places with the magic$" out.txt ||
    fail "scan of an image holding the $stub installer: $(cat out.txt)"
done
