#!/usr/bin/env bash
# An installer's --extract DIR: DIR is made with its parents when missing,
# relative (even of one or two characters) or absolute; an existing file is
# kept and named on standard error with status 1, as pressor extract does,
# unless --overwrite replaces it; --overwrite alone is a usage error and
# starts nothing.
source "$(dirname "$0")/lib/common.sh"
stub=$PRESSOR_BUILD/pressor-launcher-terminal-stub
if ! stub_carries_payload "$stub"; then
  echo "*** SKIPPED installer --extract: no launcher stub small enough in $PRESSOR_BUILD ***" >&2
  exit 77
fi
mkdir files
printf '#!/bin/sh\necho ran >> "%s/ran.txt"\n' "$work" > files/qor_s32.exe
echo new > files/qor.txt
"$PRESSOR" sfx -q -o inst --stub terminal -C files .
export PRESSOR_DRIVE_C=$work/drive

# folder | the file that must appear
for row in "ex|ex/qor.txt" "e|e/qor.txt" "a/b/c|a/b/c/qor.txt" "./dot|dot/qor.txt" \
  "$work/abs/deeper|abs/deeper/qor.txt"; do
  IFS='|' read -r folder file <<<"$row"
  expect_status 0 ./inst --extract "$folder"
  [[ $(cat "$work/$file") == new ]] || fail "--extract $folder: no $file"
done
[[ ! -e ran.txt && ! -e drive/temp ]] || fail "--extract ran something"

# An existing file is kept, named, and makes the status 1; the others come out.
echo old > ex/qor.txt
rm ex/qor_s32.exe
expect_status 1 ./inst --extract ex
[[ $(cat ex/qor.txt) == old ]] || fail "the existing file was replaced"
[[ -f ex/qor_s32.exe ]] || fail "the other file was not extracted"
[[ $(cat err.txt) == "./inst: ex/qor.txt exists, not replaced (use --overwrite)" ]] ||
  fail "kept file: $(cat err.txt)"
grep -qx 'ex/qor_s32.exe' out.txt || fail "written file not listed: $(cat out.txt)"
expect_status 0 ./inst --extract ex --overwrite
[[ $(cat ex/qor.txt) == new ]] || fail "--overwrite did not replace"
expect_status 0 ./inst --overwrite --extract=ex

# Alone, --overwrite must not start the installer.
expect_status 2 ./inst --overwrite < /dev/null
grep -q -- '--overwrite goes with --extract' err.txt || fail "--overwrite alone: $(cat err.txt)"
[[ ! -e ran.txt && ! -e drive/temp ]] || fail "--overwrite alone ran the installer"
echo "installer --extract: OK"
