#!/usr/bin/env bash
# Entry times are DOS wall-clock times: create packs a file's time in the
# zone TZ names (or UTC with --utc), extract and scan --extract read them
# back the same way, and list -v shows the zone's offset. POSIX TZ strings
# (EST5, JST-9) need no zone database.
source "$(dirname "$0")/lib/common.sh"

mkdir tree
printf 'some text\n' > tree/a.txt
touch -d '2001-02-03 04:05:06 UTC' tree/a.txt
mtime() { date -u -r "$1" '+%Y-%m-%d %H:%M:%S'; }
entry_date() {  # entry_date ARCHIVE [OPTIONS]: the Date column of the one entry
  "$PRESSOR" "${@:2}" list "$1" | awk '$NF == "a.txt" { print $5, $6 }'
}

# Written in New York winter time (UTC-5): the fields read 23:05:06 the day before.
TZ=EST5 "$PRESSOR" create -q local.kwb -C tree a.txt
[[ $(TZ=JST-9 entry_date local.kwb) == "2001-02-02 23:05:06" ]] || fail "local: $(entry_date local.kwb)"
# --utc writes UTC fields, whatever the zone.
TZ=JST-9 "$PRESSOR" create -q --utc utc.kwb -C tree a.txt
[[ $(TZ=EST5 entry_date utc.kwb) == "2001-02-03 04:05:06" ]] || fail "utc: $(entry_date utc.kwb)"

# Read back in the zone of the reader: the same fields in Tokyo (UTC+9) are
# another instant; in New York the original one.
TZ=JST-9 "$PRESSOR" -q extract -C tokyo local.kwb
[[ $(mtime tokyo/a.txt) == "2001-02-02 14:05:06" ]] || fail "Tokyo: $(mtime tokyo/a.txt)"
TZ=EST5 "$PRESSOR" -q extract -C york local.kwb
[[ $(mtime york/a.txt) == "2001-02-03 04:05:06" ]] || fail "New York: $(mtime york/a.txt)"
TZ=JST-9 "$PRESSOR" -q extract --utc -C utc utc.kwb
[[ $(mtime utc/a.txt) == "2001-02-03 04:05:06" ]] || fail "--utc: $(mtime utc/a.txt)"
TZ=JST-9 "$PRESSOR" -q scan --utc --extract found utc.kwb
[[ $(mtime found/utc.kwb@0/a.txt) == "2001-02-03 04:05:06" ]] || fail "scan --utc"
TZ=EST5 "$PRESSOR" -q scan --extract found2 local.kwb
[[ $(mtime found2/local.kwb@0/a.txt) == "2001-02-03 04:05:06" ]] || fail "scan local"

# list -v and scan --json name the offset of the zone used.
[[ $(TZ=EST5 entry_date local.kwb -v) == "2001-02-02 23:05:06-05:00" ]] ||
  fail "list -v: $(TZ=EST5 entry_date local.kwb -v)"
TZ=EST5 "$PRESSOR" -v list --utc local.kwb > out.txt
grep -q ' 2001-02-02 23:05:06+00:00 ' out.txt || fail "list -v --utc: $(cat out.txt)"
TZ=JST-9 "$PRESSOR" scan --json local.kwb > out.txt
grep -q '"date": "2001-02-02T23:05:06+09:00"' out.txt || fail "scan --json: $(cat out.txt)"
