#!/usr/bin/env bash
# sfx --stub FILE takes only a launcher stub of this system: an ELF program
# of pressor's own machine that carries the launcher's mark. Anything else
# (a text, a script, another program, a program for another machine) is
# refused with exit status 3 and written nowhere; --force builds it anyway
# with the same words as a warning.
source "$(dirname "$0")/lib/common.sh"
mkdir files && printf '#!/bin/sh\n' > files/qor_s32.exe
p='pressor: The file'
mark() { printf 'pressor-launcher %%s\n'; }

# A script that carries the mark is still no program.
{ printf '#!/bin/sh\n# '; mark; } > script.sh
cp /bin/true other-program
{ head -c 64 "$PRESSOR"; head -c 300 /dev/urandom; mark; } > marked
# The same with another machine in the ELF header (e_machine 0xB7, AArch64,
# or 0x3E, x86-64, whichever this is not).
cp marked foreign
if [[ $(od -An -tx1 -j18 -N1 "$PRESSOR" | tr -d ' ') == b7 ]]; then m='\x3e'; else m='\xb7'; fi
printf "$m" | dd of=foreign bs=1 seek=18 conv=notrunc status=none

not_program="is not a launcher stub of this system: it is not an executable program for this machine"
# stub | exit | line of standard error (empty: none)
cases=(
  "/etc/passwd|3|$p \"/etc/passwd\" given as --stub $not_program (--force uses it anyway)"
  "script.sh|3|$p \"script.sh\" given as --stub $not_program (--force uses it anyway)"
  "foreign|3|$p \"foreign\" given as --stub $not_program (--force uses it anyway)"
  "other-program|3|$p \"other-program\" given as --stub is not a launcher stub of this system: it lacks the launcher's mark (--force uses it anyway)"
  "marked|0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r stub want line <<<"$row"
  rm -f inst
  run_status "$PRESSOR" sfx -q -o inst --stub "$stub" -C files .
  [[ $status == "$want" ]] || fail "$stub: exit $status, not $want: $(cat err.txt)"
  if [[ -z $line ]]; then
    [[ ! -s err.txt ]] || fail "$stub: unexpected words: $(cat err.txt)"
    [[ -x inst ]] || fail "$stub: no installer"
    continue
  fi
  [[ $(cat err.txt) == "$line" ]] || fail "$stub: $(cat err.txt)"
  [[ ! -e inst ]] || fail "$stub: an installer was written"
  expect_status 0 "$PRESSOR" sfx -o inst --force --stub "$stub" -C files .
  warning=${line#pressor: }
  grep -qxF -- "pressor: warning: ${warning% (--force uses it anyway)}" err.txt ||
    fail "$stub --force: $(cat err.txt)"
  cmp -s -n "$(stat -c %s "$stub")" "$stub" inst || fail "$stub --force: not the stub"
done

# The real stubs pass (a sanitizer build's are too large for a payload).
for stub in "$PRESSOR_BUILD"/pressor-launcher-stub "$PRESSOR_BUILD"/pressor-launcher-terminal-stub; do
  if ! stub_carries_payload "$stub"; then
    echo "*** SKIPPED the real stub $stub: missing or too large for a payload ***" >&2
    continue
  fi
  expect_status 0 "$PRESSOR" sfx -q -o inst --stub "$stub" -C files .
  [[ ! -s err.txt ]] || fail "$stub: $(cat err.txt)"
done
echo "sfx stub mark: OK"
