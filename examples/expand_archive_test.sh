#!/usr/bin/env bash
# Runs the expand_archive example on an archive and on a launcher made by
# pressor from the examples' own sources: the files come out identical, and
# a second run skips them all through the example's OnCheckFile.
set -euo pipefail
: "${PRESSOR:?} ${EXAMPLE:?} ${WORK:?} ${SOURCE:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$WORK" && mkdir -p "$WORK/tree/sub"
cp "$SOURCE"/*.cpp "$WORK/tree/"
cp "$SOURCE"/CMakeLists.txt "$WORK/tree/sub/"
seq 1 40000 >"$WORK/tree/sub/numbers.txt"  # codes to several 8192-byte chunks
"$PRESSOR" -q create -m LH5 "$WORK/sample.kwb" -C "$WORK/tree" .

out=$("$EXAMPLE" "$WORK/sample.kwb" "$WORK/out") || fail "first run: $out"
echo "$out"
grep -Eq "numbers.txt:( [0-9]+%){3,}" <<<"$out" || fail "no progress for numbers.txt"
diff -r "$WORK/tree" "$WORK/out" || fail "extracted files differ"

if out=$("$EXAMPLE" "$WORK/sample.kwb" "$WORK/out"); then fail "second run exited 0"; fi
echo "$out"
files=$(find "$WORK/tree" -type f | wc -l)
[ "$(grep -c 'exists, skipped' <<<"$out")" -eq "$files" ] || fail "second run did not skip every file"
grep -q "0 written, $files skipped" <<<"$out" || fail "wrong summary"

# A sanitizer build's stub is too large for a launcher's trailer.
if [ -n "${STUB:-}" ] && [ "$(stat -c %s "$STUB")" -le 327679 ]; then
  "$PRESSOR" -q sfx --force -o "$WORK/installer" --stub "$STUB" "$WORK/sample.kwb"
  out=$("$EXAMPLE" "$WORK/installer" "$WORK/from-installer") || fail "launcher: $out"
  diff -r "$WORK/tree" "$WORK/from-installer" || fail "files from the launcher differ"
fi
echo "expand_archive example: OK"
