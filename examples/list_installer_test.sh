#!/usr/bin/env bash
# Runs the list_installer example on an archive and on an installer made by
# pressor: the listing names every entry, and the entry it prints is the
# file's bytes.
set -euo pipefail
: "${PRESSOR:?} ${EXAMPLE:?} ${WORK:?} ${SOURCE:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$WORK" && mkdir -p "$WORK/tree/docs"
cp "$SOURCE"/list_installer.cpp "$WORK/tree/"
seq 1 20000 >"$WORK/tree/docs/numbers.txt"
"$PRESSOR" -q create -m LH5 "$WORK/sample.kwb" -C "$WORK/tree" .
files=("$WORK/sample.kwb")
# A sanitizer build's stub is too large for a launcher's trailer.
if [ -n "${STUB:-}" ] && [ "$(stat -c %s "$STUB")" -le 327679 ]; then
  "$PRESSOR" -q sfx --force -o "$WORK/installer" --stub "$STUB" "$WORK/sample.kwb"
  files+=("$WORK/installer")
fi
for file in "${files[@]}"; do
  out=$("$EXAMPLE" "$file") || fail "listing $file: $out"
  echo "$out"
  kind=archive
  [ "$file" = "$WORK/installer" ] && kind=installer
  grep -qx "$kind, 2 entries" <<<"$out" || fail "$file: not listed as $kind with 2 entries"
  grep -Eq "^ +108894 LH5 docs\\\\numbers.txt$" <<<"$out" || fail "$file: numbers.txt not listed"
  "$EXAMPLE" "$file" docs/NUMBERS.TXT | tail -n +4 >"$WORK/numbers.out"
  cmp "$WORK/numbers.out" "$WORK/tree/docs/numbers.txt" || fail "$file: printed entry differs"
  if "$EXAMPLE" "$file" missing.txt 2>/dev/null; then fail "$file: a missing entry exited 0"; fi
done
echo "list_installer example: OK"
