#!/usr/bin/env bash
# The same tree gives the same bytes: with SOURCE_DATE_EPOCH the dates no
# longer depend on the files, and the number of coding threads never matters.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/sub
for i in $(seq 1 30); do seq "$i" 3 $((i * 4000)) > "tree/sub/f$i.txt"; done
head -c 3000000 /dev/urandom > tree/noise.bin        # stored, and past the memory limit
seq 1 400000 > tree/big.txt                          # coded, and past the memory limit

export SOURCE_DATE_EPOCH=946684800
for method in RLE LZH LH5; do
  "$PRESSOR" create -q -m $method -j 1 one.kwb -C tree .
  touch -d @1321009871 tree/sub/f3.txt  # 2011-11-11 11:11:11 UTC
  "$PRESSOR" create -q -m $method -j 8 eight.kwb -C tree .
  TZ=JST-9 "$PRESSOR" create -q -m $method -j 3 three.kwb -C tree .
  cmp one.kwb eight.kwb || fail "$method: -j 1 and -j 8 differ"
  cmp one.kwb three.kwb || fail "$method: another time zone or -j 3 differs"
done
"$PRESSOR" list one.kwb | grep -q ' 2000-01-01 00:00:00 ----a -     sub\\f3.txt$' \
  || fail "fixed date: $("$PRESSOR" list one.kwb)"

# Without SOURCE_DATE_EPOCH the files' own dates are stored, in local time,
# seconds rounded down to even.
unset SOURCE_DATE_EPOCH
TZ=UTC0 "$PRESSOR" create -q -j 1 own1.kwb -C tree .
TZ=UTC0 "$PRESSOR" create -q -j 8 own8.kwb -C tree .
cmp own1.kwb own8.kwb || fail "own dates: -j 1 and -j 8 differ"
"$PRESSOR" list own1.kwb | grep -q ' 2011-11-11 11:11:10 ----a -     sub\\f3.txt$' \
  || fail "own date: $("$PRESSOR" list own1.kwb)"

SOURCE_DATE_EPOCH=yesterday expect_failure \
  'pressor: SOURCE_DATE_EPOCH="yesterday" is not a number of seconds since 1970' \
  "$PRESSOR" create -q bad.kwb -C tree .
[[ ! -e bad.kwb ]] || fail "bad SOURCE_DATE_EPOCH: bad.kwb written"
echo OK
