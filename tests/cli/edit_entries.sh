#!/usr/bin/env bash
# add and delete on an archive, a locked archive and an installer: the
# entries they leave alone keep their stored bytes (header, name and data),
# a path replaces the entry of its name (in any case) where it stands and
# new ones go at the end, the result passes test, an installer keeps its
# stub, texts and trailer byte for byte and still runs its setup program,
# sfx's checks refuse a change that would break it (nothing changed) unless
# --force, keys must agree with the archive's lock, -n changes nothing, the
# file keeps its permissions and nothing else is left in its folder.
source "$(dirname "$0")/lib/common.sh"

# NAME SHA-256 of each entry's stored bytes, in archive order.
spans() {
  "$PRESSOR" list --json "$1" | python3 -c '
import hashlib, json, sys
data = open(sys.argv[1], "rb").read()
for e in json.load(sys.stdin)["entries"]:
    name = bytes.fromhex(e["name_hex"])
    start = e["file_offset"] - 25 - len(name)
    print(e["name"], hashlib.sha256(data[start:e["file_offset"] + e["packed_size"]]).hexdigest())
' "$1"
}
names() { spans "$1" | cut -d' ' -f1 | paste -sd' '; }
# expect_kept BEFORE AFTER NAME...: those entries' stored bytes are the same.
expect_kept() {
  local before=$1 after=$2 name
  shift 2
  for name in "$@"; do
    [[ $(grep "^$name " "$before") == "$(grep "^$name " "$after")" && -n $(grep "^$name " "$after") ]] ||
      fail "$name: stored bytes changed: $(grep "^$name " "$before") / $(grep "^$name " "$after")"
  done
}
# expect_folder DIR NAME...: DIR holds exactly these (no temporary file left).
expect_folder() {
  local dir=$1
  shift
  [[ $(ls -A "$dir" | paste -sd' ') == "$*" ]] || fail "$dir holds: $(ls -A "$dir" | paste -sd' ')"
}

mkdir files new arch
cat > files/qor_s32.exe <<SETUP
#!/bin/sh
echo "ran \$(basename "\$0")" >> "$work/ran.txt"
SETUP
seq 1 3000 > files/qor.txt
head -c 2000 /dev/urandom > files/data.bin  # does not shrink: stored
echo old > files/setup.inf
echo new > new/setup.inf
echo extra > new/extra.txt
"$PRESSOR" create -q arch/plain.kwb -C files .
"$PRESSOR" create -q -k 55 arch/locked.kwb -C files .
# Group-writable, which the umask would take away from a new file.
umask 022
chmod 0664 arch/plain.kwb
plain=arch/plain.kwb
locked=arch/locked.kwb

# add: setup.inf replaced where it stands, extra.txt at the end.
spans $plain > before.txt
expect_status 0 "$PRESSOR" add $plain -C new setup.inf extra.txt
[[ $(cat out.txt) == "$plain: 1 added, 1 replaced, 3 kept; 5 files, "* ]] || fail "add: $(cat out.txt)"
[[ $(names $plain) == "data.bin qor.txt qor_s32.exe setup.inf extra.txt" ]] ||
  fail "add order: $(names $plain)"
spans $plain > after.txt
expect_kept before.txt after.txt data.bin qor.txt qor_s32.exe
"$PRESSOR" test -q $plain || fail "test after add"
[[ $("$PRESSOR" extract -O $plain setup.inf) == new ]] || fail "setup.inf not replaced"
[[ $(stat -c %a $plain) == 664 ]] || fail "permissions: $(stat -c %a $plain)"
expect_folder arch locked.kwb plain.kwb

# delete: the others keep their bytes; a NAME that matches nothing is named
# and makes the status 1, the match is still taken out.
cp after.txt before.txt
expect_status 1 "$PRESSOR" delete $plain 'QOR.*' nothere
[[ $(cat err.txt) == "pressor: nothere: not found in the archive" ]] || fail "delete: $(cat err.txt)"
[[ $(names $plain) == "data.bin qor_s32.exe setup.inf extra.txt" ]] || fail "delete: $(names $plain)"
spans $plain > after.txt
expect_kept before.txt after.txt data.bin qor_s32.exe setup.inf extra.txt
"$PRESSOR" test -q $plain || fail "test after delete"
# Nothing matched: nothing is written.
cp $plain copy.kwb
expect_status 1 "$PRESSOR" delete $plain nothere
cmp -s $plain copy.kwb || fail "a delete of nothing changed the file"

# -n says what would change and changes nothing.
mkdir caps && echo caps > caps/SETUP.INF && echo added > caps/added.txt
expect_status 0 "$PRESSOR" add -n $plain -C caps SETUP.INF added.txt
[[ $(cat out.txt) == "replace SETUP.INF (was setup.inf)
add     added.txt
$plain: 1 to add, 1 to replace, 3 to keep; nothing written (dry run)" ]] || fail "-n: $(cat out.txt)"
cmp -s $plain copy.kwb || fail "-n changed the file"

# Keys. A locked entry is kept or taken out without its key; new entries
# need the archive's own key, and an archive without a lock takes none.
spans $locked > before.txt
# archive | key | exit | a part of the message
cases=(
  "$locked||2|$locked is locked: its new entries need its key (-k, or PRESSOR_KEY); nothing changed"
  "$locked|56|2|the key does not open the entry \"qor.txt\" of $locked ("
  "$plain|55|2|$plain is not locked: the key would lock the new entries alone"
  "$locked|55|0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r archive key want message <<<"$row"
  cp "$archive" copy.kwb
  run_status "$PRESSOR" add ${key:+-k "$key"} "$archive" -C new extra.txt
  [[ $status == "$want" ]] || fail "add -k '$key' $archive: exit $status: $(cat err.txt)"
  [[ -z $message || $(cat err.txt) == *"$message"* ]] || fail "add -k '$key': $(cat err.txt)"
  [[ $want == 0 ]] || cmp -s "$archive" copy.kwb || fail "a refused add changed $archive"
done
expect_status 0 "$PRESSOR" delete $locked data.bin
spans $locked > after.txt
expect_kept before.txt after.txt qor.txt qor_s32.exe setup.inf
"$PRESSOR" test -q -k 55 $locked || fail "test -k 55 after the changes"
[[ $("$PRESSOR" list --json $locked | python3 -c 'import json,sys; print(json.load(sys.stdin)["archive"]["header"]["lock"])') == 2 ]] ||
  fail "the header's lock was lost"

# Bytes after the last entry are not kept: refused unless --force drops
# them. An entry cut short cannot be copied: nothing changes.
{ cat $plain; echo junk; } > arch/junk.kwb
cp arch/junk.kwb copy.kwb
expect_status 3 "$PRESSOR" delete arch/junk.kwb setup.inf
[[ $(cat err.txt) == "pressor: arch/junk.kwb: 5 bytes after the last entry belong to no entry; the changed archive would not keep them; not changed (--force drops them)" ]] ||
  fail "junk: $(cat err.txt)"
cmp -s arch/junk.kwb copy.kwb || fail "a refused delete changed the file"
expect_status 0 "$PRESSOR" delete --force arch/junk.kwb setup.inf
"$PRESSOR" test -q arch/junk.kwb || fail "test after --force: $(cat err.txt)"
head -c -3 $plain > arch/cut.kwb
cp arch/cut.kwb copy.kwb
expect_status 1 "$PRESSOR" delete arch/cut.kwb setup.inf
[[ $(cat err.txt) == "pressor: Cannot copy the entry \"extra.txt\": its coded data end after 3 of 6 bytes: truncated" ]] ||
  fail "cut: $(cat err.txt)"
cmp -s arch/cut.kwb copy.kwb || fail "a failed delete changed the file"
rm arch/junk.kwb arch/cut.kwb

# Refused as a whole, nothing changed: standard input, no archive.
echo text > arch/notes.txt
expect_status 2 "$PRESSOR" add - new/extra.txt
expect_status 3 "$PRESSOR" delete arch/notes.txt x
grep -q '^pressor: arch/notes.txt: not a pressor archive or installer$' err.txt || fail "$(cat err.txt)"
rm arch/notes.txt
expect_folder arch locked.kwb plain.kwb

stub=$PRESSOR_BUILD/pressor-launcher-terminal-stub
if ! stub_carries_payload "$stub"; then
  echo "*** SKIPPED add and delete on an installer: no launcher stub small enough in $PRESSOR_BUILD ***" >&2
  exit 77
fi
mkdir inst
"$PRESSOR" sfx -q -o inst/setup --stub terminal -C files .
# The stub, the separator and the texts, and the trailer.
around() {
  local start
  start=$("$PRESSOR" list --json "$1" | python3 -c 'import json,sys; print(json.load(sys.stdin)["archive"]["start"])')
  { head -c "$start" "$1"; tail -c 4 "$1"; } | sha256sum
}
run_installer() {
  rm -f "$work/ran.txt"
  printf '\n' | PRESSOR_UI=terminal PRESSOR_DRIVE_C=$work/drive-$RANDOM DISPLAY= timeout 60 inst/setup > /dev/null 2>&1 ||
    fail "the installer failed after $1"
  [[ $(cat "$work/ran.txt" 2> /dev/null) == "ran $2" ]] ||
    fail "after $1 the setup program did not run as $2: $(cat "$work/ran.txt" 2> /dev/null)"
}
mkdir upper && sed 's/ran /ran upper /' files/qor_s32.exe > upper/QOR_S32.EXE
mkdir -p folder/docs && echo manual > folder/docs/manual.txt

# command | exit | names after | kept | what runs (not tried when empty)
steps=(
  "add inst/setup -C new setup.inf extra.txt|0|data.bin qor.txt qor_s32.exe setup.inf extra.txt|data.bin qor.txt qor_s32.exe|qor_s32.exe"
  "delete inst/setup qor.txt|0|data.bin qor_s32.exe setup.inf extra.txt|data.bin qor_s32.exe setup.inf extra.txt|qor_s32.exe"
  "add inst/setup -C upper QOR_S32.EXE|0|data.bin QOR_S32.EXE setup.inf extra.txt|data.bin setup.inf extra.txt|upper QOR_S32.EXE"
  "delete inst/setup qor_s32.exe|1|||"
  "add inst/setup -C folder docs|1|||"
  "add --force inst/setup -C folder docs|0|data.bin QOR_S32.EXE setup.inf extra.txt docs\\manual.txt|data.bin QOR_S32.EXE setup.inf extra.txt|"
)
for row in "${steps[@]}"; do
  IFS='|' read -r command want after kept runs <<<"$row"
  cp inst/setup copy
  spans inst/setup > before.txt
  texts=$(around inst/setup)
  # shellcheck disable=SC2086
  run_status "$PRESSOR" $command
  [[ $status == "$want" ]] || fail "$command: exit $status, not $want: $(cat err.txt)"
  if [[ $want != 0 ]]; then
    grep -q '^pressor: The installer was not changed: 1 problem above (--force changes it anyway)$' err.txt ||
      fail "$command: $(cat err.txt)"
    cmp -s inst/setup copy || fail "$command: refused, but the installer changed"
  else
    [[ $(names inst/setup) == "$after" ]] || fail "$command: entries $(names inst/setup)"
    spans inst/setup > after.txt
    # shellcheck disable=SC2086
    expect_kept before.txt after.txt $kept
    [[ $(around inst/setup) == "$texts" ]] || fail "$command: the stub, texts or trailer changed"
    "$PRESSOR" test -q inst/setup || fail "$command: test fails"
    [[ -x inst/setup ]] || fail "$command: the installer lost its run bit"
    # (Each run pauses two seconds; the last step changes nothing it needs.)
    [[ -z $runs ]] || run_installer "$command" "$runs"
  fi
  expect_folder inst setup
done
echo "add and delete: OK"
