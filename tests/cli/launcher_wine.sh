#!/usr/bin/env bash
# A Windows setup program through the real wine, end to end: a Win32
# console program built with mingw reads C:\temp\qor.txt, writes
# C:\installed.txt, prints its arguments and exits 7. Packed into an
# installer and run, it must find its file, install into the launcher's
# drive C: folder (PRESSOR_DRIVE_C set and unset), pass its status on, and
# C:\temp must be cleaned afterwards. All of it runs under a temporary HOME,
# so the prefix is made once for this run and the user's own ~/.wine is
# never touched. Then: wine missing, and a 32-bit program without wine's
# 32-bit loader, are refused with status 4 and a line naming wine.
source "$(dirname "$0")/lib/common.sh"
stub=$PRESSOR_BUILD/pressor-launcher-terminal-stub
if ! stub_carries_payload "$stub"; then
  echo "*** SKIPPED launcher with wine: no launcher stub small enough in $PRESSOR_BUILD ***" >&2
  exit 77
fi
for tool in wine x86_64-w64-mingw32-gcc; do
  if ! command -v "$tool" > /dev/null; then
    echo "*** SKIPPED launcher with wine: $tool is missing (Debian packages wine64 and gcc-mingw-w64-x86-64-win32; .ci/run installs them) ***" >&2
    exit 77
  fi
done
export HOME=$work/home XDG_DATA_HOME= PRESSOR_UI=terminal
unset DISPLAY WINEPREFIX WINEDEBUG XDG_DATA_HOME
mkdir -p "$HOME" files

cat > setup.c <<'C'
#include <stdio.h>
int main(int argc, char** argv) {
  char line[100] = "";
  FILE* in = fopen("C:\\temp\\qor.txt", "r");
  if (in) {
    if (!fgets(line, sizeof line, in)) line[0] = 0;
    fclose(in);
    printf("qor.txt found: %s", line);
  } else {
    printf("qor.txt NOT found\n");
  }
  FILE* out = fopen("C:\\installed.txt", "w");
  if (out) fprintf(out, "installed from %s\n", argv[0]), fclose(out);
  for (int i = 0; i < argc; ++i) printf("argument %d: %s\n", i, argv[i]);
  fflush(stdout);
  return 7;
}
C
x86_64-w64-mingw32-gcc -O1 -s -o files/qor_s32.exe setup.c
echo "the setup's data" > files/qor.txt
"$PRESSOR" sfx -q -o inst --stub terminal -C files .

# run DRIVE: the installer with Enter, drive C: in DRIVE (unset: the default).
run() {
  local drive=$1
  set +e
  if [[ -n $drive ]]; then
    printf '\n' | PRESSOR_DRIVE_C=$drive timeout 600 ./inst > out.txt 2> err.txt
  else
    printf '\n' | timeout 600 ./inst > out.txt 2> err.txt
  fi
  status=$?
  set -e
}

prefix=$HOME/.local/share/pressor/wine
for drive in "$work/drive" ""; do
  started=$SECONDS
  run "$drive"
  echo "wine run (PRESSOR_DRIVE_C=${drive:-unset}): $((SECONDS - started)) s" >&2
  folder=${drive:-$HOME/.local/share/pressor/drive_c}
  [[ $status == 7 ]] || fail "drive ${drive:-unset}: exit $status, not 7: $(cat out.txt err.txt)"
  grep -qF "qor.txt found: the setup's data" out.txt || fail "qor.txt not found: $(cat out.txt)"
  grep -qF 'argument 0: C:\temp\qor_s32.exe' out.txt || fail "not started from C:\\temp: $(cat out.txt)"
  [[ $(cat "$folder/installed.txt") == 'installed from C:\temp\qor_s32.exe'* ]] ||
    fail "C:\\installed.txt is not in the drive folder $folder"
  for f in qor.dat qor.txt qor_s32.exe; do
    [[ ! -e $folder/temp/$f ]] || fail "C:\\temp\\$f left behind"
  done
  [[ $(readlink "$folder/windows") == "$prefix/drive_c/windows" ]] ||
    fail "C:\\windows is not the prefix's: $(ls -l "$folder")"
  [[ $(readlink "$prefix/dosdevices/c:") == "$(realpath "$folder")" ]] ||
    fail "the prefix's C: is not $folder"
done
[[ ! -e $HOME/.wine ]] || fail "the user's ~/.wine was made or changed"
# The prefix is made once: the second run did not make it again.
[[ $(grep -c 'making the wine prefix' err.txt) == 0 ]] || fail "the prefix was made twice"
echo "prefix $prefix: $(du -sh "$prefix" | cut -f1)" >&2

# Without wine: text 7 with 11, a line naming wine, status 4; wine never runs.
set +e
printf '\n' | PATH=/nonexistent PRESSOR_DRIVE_C=$work/nowine "$(command -v timeout)" 60 ./inst > out.txt 2> err.txt
status=$?
set -e
[[ $status == 4 ]] || fail "without wine: exit $status, not 4: $(cat out.txt err.txt)"
grep -qF 'This file is in use by another application or by the system and cannot be replaced automatically:11' out.txt ||
  fail "without wine: no text 7 with 11: $(cat out.txt)"
[[ $(cat err.txt) == 'pressor-launcher: C:\temp\qor_s32.exe is a 64-bit Windows program (PE32+, x86-64), and wine is not on PATH (Debian: apt-get install wine); it was not started' ]] ||
  fail "without wine: $(cat err.txt)"

# A 32-bit program (the same file, its header made PE32 for i386: it never
# runs) where wine has no 32-bit loader: the real wine where wine32 is not
# installed, a stand-in wine otherwise.
off=$(od -An -tu4 -j60 -N4 files/qor_s32.exe | tr -d ' ')
printf '\x4c\x01' | dd of=files/qor_s32.exe bs=1 seek=$((off + 4)) conv=notrunc status=none
printf '\x0b\x01' | dd of=files/qor_s32.exe bs=1 seek=$((off + 24)) conv=notrunc status=none
"$PRESSOR" sfx -q -o inst32 --stub terminal -C files .
path=$PATH
if dpkg -s wine32 > /dev/null 2>&1; then
  mkdir standin && printf '#!/bin/sh\necho ran > "%s/standin-ran"\n' "$work" > standin/wine
  chmod +x standin/wine
  path=$work/standin:$PATH
  echo "wine32 is installed: the missing 32-bit loader is tried with a stand-in wine" >&2
fi
set +e
printf '\n' | PATH=$path PRESSOR_DRIVE_C=$work/drive32 timeout 60 ./inst32 > out.txt 2> err.txt
status=$?
set -e
[[ $status == 4 ]] || fail "32-bit: exit $status, not 4: $(cat out.txt err.txt)"
[[ $(cat err.txt) == "pressor-launcher: C:\\temp\\qor_s32.exe is a 32-bit Windows program (PE32, i386), and wine's 32-bit loader is missing (Debian: the wine32 package); it was not started" ]] ||
  fail "32-bit: $(cat err.txt)"
[[ ! -e standin-ran && ! -e $work/drive32/installed.txt ]] || fail "32-bit: wine ran"
# The prefix's wine server lingers a few seconds: let it save and end
# before the folder is removed.
WINEPREFIX=$prefix timeout 60 wineserver -w || true
echo "launcher with wine: OK"
