#!/usr/bin/env bash
# sfx reads the archive as the installer will expand it (into C:\temp, no
# folders, no key) and refuses installers that cannot work, naming the
# entry; it warns about files left behind and texts that do not fit the
# window; --force builds anyway, with the same words.
source "$(dirname "$0")/lib/common.sh"
# A stand-in stub that passes sfx's stub check: an ELF header of this
# machine (pressor's own), random bytes and the launcher's mark.
fake_stub() { head -c 64 "$PRESSOR"; head -c "$1" /dev/urandom; printf 'pressor-launcher %%s\n'; }
fake_stub 5000 > stub
setup='#!/bin/sh'
p='pressor: '

mkdir -p good folder/docs flat noset overwrite
printf '%s\n' "$setup" > good/qor_s32.exe
{ echo text; seq 1 3000; } > good/qor.txt
cp good/* folder/ && echo manual > folder/docs/manual.txt
cp good/* flat/ && echo extra > flat/readme.1st
echo x > noset/qor.txt
cp good/* overwrite/ && echo data > overwrite/qor.dat
"$PRESSOR" create -q locked.kwb -k 55 -C good .
# An entry whose checksum does not hold.
damaged=$PRESSOR_SOURCE/tests/hostile/entry_bad_checksum.kwb

# case | sfx arguments | exit | a line of standard error
cases=(
  "folder|-C folder .|1|${p}entry \"docs\\manual.txt\" is in a folder: the installer makes no folders in C:\\temp, so it would not be expanded"
  "no setup|-C noset .|1|${p}the archive holds neither qor_s32.exe nor qor_s16.exe: the installer would start no setup program and show text 7 with error 2"
  "locked|locked.kwb|1|${p}entry \"qor.txt\" is locked with a key: the installer expands without one, so the expansion would fail (text 5)"
  "damaged|$damaged|1|${p}entry \"a.txt\" fails its test (Bad checksum during expansion -- data may be invalid): the installer's expansion would fail (text 5)"
  "refused|-C folder .|1|${p}The installer was not built: 1 problem above (--force builds it anyway)"
  "left behind|-C flat .|0|${p}warning: left in C:\\temp after setup (the launcher deletes only its fixed list of names): \"readme.1st\""
  "forced|--force -C folder .|0|${p}warning: entry \"docs\\manual.txt\" is in a folder: the installer makes no folders in C:\\temp, so it would not be expanded"
  "unsafe name|$PRESSOR_SOURCE/tests/hostile/path_drive_relative.kwb|1|${p}entry \"C:x\" has a name the installer refuses (the name carries a drive): its expansion would fail (text 5)"
  "archive copy|-C overwrite .|1|${p}entry \"qor.dat\" would overwrite the installer's copy of its archive (C:\\temp\\qor.dat) while it is expanded"
  "clean|-C good .|0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args want line <<<"$row"
  rm -f i.exe
  # shellcheck disable=SC2086
  run_status "$PRESSOR" sfx -o i.exe --stub stub $args
  [[ $status == "$want" ]] || fail "$name: exit $status, not $want: $(cat err.txt)"
  if [[ -z $line ]]; then
    [[ ! -s err.txt ]] || fail "$name: unexpected words: $(cat err.txt)"
  else
    grep -qxF -- "$line" err.txt || fail "$name: no line \"$line\" in: $(cat err.txt)"
  fi
  if [[ $want == 0 ]]; then [[ -f i.exe ]] || fail "$name: no installer"
  else [[ ! -e i.exe ]] || fail "$name: an installer was left"; fi
done

# Texts that do not fit their place in the window: a long cancel caption
# and long status texts (2 and 6); the message-box texts (3, 5, 7) may be
# of any length.
long=$(printf 'Dieses Programm installiert die Anwendung auf Ihrem Rechner. %.0s' 1 2 3)
{
  echo "Abbrechen und alles verwerfen, was bisher geschah"
  echo "$long"
  for i in 3 4 5 6 7; do echo "$long"; done
  echo "Installer"
} > texts.txt
expect_status 0 "$PRESSOR" sfx -o i.exe --stub stub --texts texts.txt -C good .
grep -q "^${p}warning: text 1 does not fit: the cancel button shows about 79 pixels" err.txt ||
  fail "text 1: $(cat err.txt)"
grep -q "^${p}warning: text 2 does not fit: the window's status text shows 2 lines; this text needs" err.txt ||
  fail "text 2: $(cat err.txt)"
grep -q "^${p}warning: text 6 does not fit: the window's status text" err.txt || fail "text 6: $(cat err.txt)"
[[ $(grep -c 'does not fit' err.txt) == 3 ]] || fail "texts 3-5, 7, 8: $(cat err.txt)"
expect_status 0 "$PRESSOR" -q sfx -o i.exe --stub stub --texts texts.txt -C good .
[[ ! -s err.txt ]] || fail "-q still warns: $(cat err.txt)"

# --stub keywords; a file named like one is given as a path.
fake_stub 100 > terminal
expect_status 0 "$PRESSOR" sfx -q -o i.exe --stub ./terminal -C good .
cmp -s -n 100 terminal i.exe || fail "--stub ./terminal did not take the file"
# (A sanitizer build's stubs are too large to carry a payload.)
stubs=$PRESSOR_BUILD/pressor-launcher-terminal-stub
if stub_carries_payload "$stubs"; then
  for kind in terminal window; do
    file=$PRESSOR_BUILD/pressor-launcher-stub
    [[ $kind == terminal ]] && file=$PRESSOR_BUILD/pressor-launcher-terminal-stub
    expect_status 0 "$PRESSOR" sfx -q -o i.exe --stub $kind -C good .
    cmp -s -n "$(stat -c %s "$file")" "$file" i.exe || fail "--stub $kind: not $file"
  done
fi
echo "sfx checks: OK"
