#!/usr/bin/env bash
# Terminal input written in one piece, and what the installer does with it:
# keys count in the order typed and the first of start (Enter) and Cancel
# decides; once the setup program runs the launcher waits for it, so nothing
# is deleted under it, and passes its status on; the end of the input, or a
# closed standard input, before the start closes the window with status 0.
source "$(dirname "$0")/lib/common.sh"
stub=$PRESSOR_BUILD/pressor-launcher-terminal-stub
if ! stub_carries_payload "$stub"; then
  echo "*** SKIPPED launcher keys: no launcher stub small enough in $PRESSOR_BUILD ***" >&2
  exit 77
fi
mkdir files
# The setup program looks for its files after a while: gone, they were
# deleted under it.
cat > files/qor_s32.exe <<SETUP
#!/bin/sh
echo ran >> "$work/record.txt"
sleep 1
if [ -f qor.txt ] || [ -f "\$(dirname "\$0")/qor.txt" ]; then echo "files there" >> "$work/record.txt"
else echo "files gone" >> "$work/record.txt"; fi
exit 7
SETUP
echo data > files/qor.txt
"$PRESSOR" sfx -q -o inst --stub terminal -C files .
export PRESSOR_UI=terminal
unset DISPLAY

# input (printf format, or "closed") | exit | what the setup program wrote
cases=(
  'cK|0|'
  'c\n|0|'
  'Kc|7|ran,files there'
  '\nc|7|ran,files there'
  '\n|7|ran,files there'
  'closed|0|'
  '|0|'
)
for row in "${cases[@]}"; do
  IFS='|' read -r input want record <<<"$row"
  drive=$work/drive-$RANDOM
  rm -f record.txt
  set +e
  if [[ $input == closed ]]; then
    PRESSOR_DRIVE_C=$drive timeout 60 ./inst <&- > out.txt 2> err.txt
  else
    # shellcheck disable=SC2059
    printf "$input" | PRESSOR_DRIVE_C=$drive timeout 60 ./inst > out.txt 2> err.txt
  fi
  status=$?
  set -e
  [[ $status != 124 ]] || fail "input '$input': the installer hung"
  [[ $status == "$want" ]] || fail "input '$input': exit $status, not $want: $(cat out.txt err.txt)"
  got=$(paste -sd, record.txt 2> /dev/null || true)
  [[ $got == "$record" ]] || fail "input '$input': the setup program wrote '$got', not '$record'"
  for f in qor.dat qor.txt qor_s32.exe; do
    [[ ! -e $drive/temp/$f ]] || fail "input '$input': C:\\temp\\$f left behind"
  done
done
echo "launcher keys: OK"
