#!/usr/bin/env bash
# pressor mount through real FUSE mounts: the tree of an archive and of an
# installer against list --json, every file against extract, reads at
# random offsets, damaged and locked entries failing with EIO beside good
# ones, twins, duplicates and unsafe names, and the ways a mount ends
# (umount, a lazy unmount while a read is under way, SIGTERM, the
# background mode).
source "$(dirname "$0")/lib/common.sh"

skip() {
  echo "*** SKIPPED: $* ***" >&2
  exit 77
}
[[ -e /dev/fuse ]] || skip "/dev/fuse is missing: no FUSE here"
[[ $(id -u) == 0 ]] || skip "not root: the FUSE tests mount as root"
command -v fusermount3 > /dev/null || skip "fusermount3 is missing (Debian package fuse3)"
command -v python3 > /dev/null || skip "python3 is missing"
command -v mountpoint > /dev/null || skip "mountpoint is missing (Debian package util-linux)"
"$PRESSOR" --help | grep -q '^  mount ' || skip "this pressor was built without libfuse3"

# Every mount is undone, lazily, before the working folder goes.
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do fusermount3 -uz "$m" 2> /dev/null || true; done
  chmod -R u+w "$work" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# mount_on ARCHIVE DIR [OPTIONS...]: mounts in the foreground, in the
# background of this script, standard error to DIR.err; waits until the
# mount is there and leaves the process's id in $mount_pid.
mount_on() {
  local archive=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  "$PRESSOR" mount -f "$@" "$archive" "$dir" 2> "$dir.err" &
  mount_pid=$!
  mounted+=("$PWD/$dir")
  wait_for "mountpoint -q $dir" || fail "$archive not mounted on $dir: $(cat "$dir.err")"
}
# wait_for COMMAND: up to 10 s for COMMAND to succeed.
wait_for() {
  local i
  for ((i = 0; i < 200; ++i)); do
    eval "$1" && return 0
    sleep 0.05
  done
  return 1
}
# unmount DIR PID: pressor umount, and the mount's process ends with 0.
unmount() {
  "$PRESSOR" umount "$1" || fail "umount $1"
  wait "$2" || fail "the mount of $1 ended with $?: $(cat "$1.err")"
  ! mountpoint -q "$1" || fail "$1 still mounted"
}

# The tree of a mount against list --json: every entry a file of its name
# ("\" as "/"), size, mode (0444 for read-only) and date; the folders of the
# names and nothing else (an installer's .payload/ apart).
same_tree() {
  "$PRESSOR" list --json "$1" > list.json
  python3 - "$2" list.json << 'EOF' || fail "the tree of $1 on $2 differs from list --json"
import datetime, json, os, stat, sys
top, listing = sys.argv[1], json.load(open(sys.argv[2]))
want_files, want_dirs = {}, set()
for e in listing["entries"]:
    path = e["name"].replace("\\", "/")
    mode = 0o444 if e["attributes"] & 1 else 0o644
    when = int(datetime.datetime.fromisoformat(e["date"]).timestamp())
    want_files[path] = (e["size"], mode, when)
    parts = path.split("/")
    for i in range(1, len(parts)):
        want_dirs.add("/".join(parts[:i]))
if listing["archive"]["launcher"]:
    want_dirs.add(".payload")
got_files, got_dirs = {}, set()
for folder, dirs, files in os.walk(top):
    rel = os.path.relpath(folder, top)
    for d in dirs:
        got_dirs.add(os.path.normpath(os.path.join(rel, d)))
    for f in files:
        path = os.path.normpath(os.path.join(rel, f))
        st = os.stat(os.path.join(folder, f))
        got_files[path] = (st.st_size, stat.S_IMODE(st.st_mode), int(st.st_mtime))
for p in [p for p in got_files if p.startswith(".payload/")]:
    del got_files[p]
ok = True
if got_dirs != want_dirs:
    print("folders:", sorted(got_dirs ^ want_dirs), file=sys.stderr); ok = False
if got_files != want_files:
    for p in sorted(set(got_files) | set(want_files)):
        if got_files.get(p) != want_files.get(p):
            print(p, "shown", got_files.get(p), "listed", want_files.get(p), file=sys.stderr)
    ok = False
sys.exit(0 if ok else 1)
EOF
}

# Reads of COUNT random spans of every file below DIR against the same
# spans of the files below EXPECTED (a fixed seed).
random_reads() {
  python3 - "$1" "$2" << 'EOF' || fail "reads at random offsets of $1 differ"
import os, random, sys
mount, expected = sys.argv[1], sys.argv[2]
rng = random.Random(35)
for folder, _, files in os.walk(expected):
    for f in files:
        want = open(os.path.join(folder, f), "rb").read()
        path = os.path.join(mount, os.path.relpath(folder, expected), f)
        with open(path, "rb") as got:
            for _ in range(40):
                offset = rng.randrange(0, len(want) + 10)
                size = rng.choice([1, 7, 4096, 65536, 300000])
                got.seek(offset)
                if got.read(size) != want[offset:offset + size]:
                    sys.exit(f"{path}: {size} bytes at {offset}")
EOF
}

# A machine may have /dev/fuse and still refuse mounts (a container
# without the right to mount).
echo probe > probe.txt
"$PRESSOR" create -q probe.kwb probe.txt
mkdir probe
if ! "$PRESSOR" mount probe.kwb probe 2> probe.err; then
  skip "this machine does not let pressor mount: $(tr '\n' ' ' < probe.err)"
fi
mounted+=("$PWD/probe")
"$PRESSOR" umount probe || fail "the probe's umount"

# A tree with folders, a read-only file, an empty one, stored and LH5
# entries of a few sizes.
mkdir -p tree/docs/deep tree/src
seq 1 200000 > tree/docs/manual.txt
head -c 300000 /dev/urandom > tree/docs/deep/random.bin
printf 'int main() {}\n' > tree/src/main.c
: > tree/empty.txt
echo readme > tree/readme.txt
chmod 0444 tree/readme.txt
"$PRESSOR" create -q a.kwb -C tree .
"$PRESSOR" -q extract -C out a.kwb

mount_on a.kwb m
same_tree a.kwb m
diff -r out m > /dev/null || fail "the mounted files differ from extract's: $(diff -r out m | head)"
random_reads m out
# Read-only, whatever the modes say.
touch m/new 2> /dev/null && fail "the mount takes a new file"
(echo x >> m/src/main.c) 2> /dev/null && fail "the mount takes a write"
[[ ! -s m.err ]] || fail "the mount of a good archive said: $(cat m.err)"
unmount m "$mount_pid"

# An installer: its archive's tree, and .payload/ with the texts and the
# archive span as stored.
head -c 4097 /dev/urandom > stub
"$PRESSOR" sfx -q --force -o setup.exe --stub stub a.kwb
mount_on setup.exe s
same_tree setup.exe s
for f in $(cd out && find . -type f); do cmp "out/$f" "s/$f" || fail "installer: $f"; done
cmp s/.payload/archive.kwb a.kwb || fail "installer: .payload/archive.kwb"
"$PRESSOR" payload setup.exe | sed -n 's/^text [0-9]: //p' > texts.txt
cmp s/.payload/texts.txt texts.txt || fail "installer: .payload/texts.txt: $(cat s/.payload/texts.txt)"
[[ $(stat -c %a s/.payload s/.payload/texts.txt) == $'555\n444' ]] || fail "installer: .payload's modes"
unmount s "$mount_pid"

# Names that cannot be shown as stored, made by renaming stored names of
# the same length: a name stored twice (the later entry is shown), a case
# twin, a file named as a folder, a name climbing out with "..".
mkdir -p names/dirx names/zz
echo first > names/dup1.txt
echo second > names/dup2.txt
echo upper > names/Twin.txt
echo lower > names/twix.txt
echo file > names/diry
echo inside > names/dirx/in.txt
echo up > names/zz/up.txt
"$PRESSOR" create -q -C names names.kwb dup1.txt dup2.txt Twin.txt twix.txt diry dirx/in.txt zz/up.txt
python3 - << 'EOF'
d = bytearray(open("names.kwb", "rb").read())
for old, new in [(b"dup2.txt", b"dup1.txt"), (b"twix.txt", b"TWIN.txt"), (b"diry", b"dirx"),
                 (b"zz\\up.txt", b"..\\up.txt")]:
    at = d.index(old)
    d[at:at + len(old)] = new
open("names.kwb", "wb").write(d)
EOF
mount_on names.kwb n
listing=$(cd n && find . | sort | tr '\n' ' ')
[[ $listing == '. ./%2E%2E ./%2E%2E/up.txt ./TWIN.txt~2 ./Twin.txt ./dirx ./dirx/in.txt ./dirx~2 ./dup1.txt ' ]] ||
  fail "names: the tree is $listing"
for pair in dup1.txt:second Twin.txt:upper TWIN.txt~2:lower dirx~2:file dirx/in.txt:inside \
  %2E%2E/up.txt:up; do
  [[ $(cat "n/${pair%%:*}") == "${pair#*:}" ]] || fail "names: ${pair%%:*} holds $(cat "n/${pair%%:*}")"
done
expected='pressor: dup1.txt (entry 1): not shown: entry 2 has the same name
pressor: TWIN.txt: shown as TWIN.txt~2 (a case twin of Twin.txt)
pressor: dirx: shown as dirx~2 (a folder has that name)
pressor: ..\up.txt: shown as %2E%2E/up.txt (the name climbs out of the target with "..")'
[[ $(cat n.err) == "$expected" ]] || fail "names: the notes are: $(cat n.err)"
unmount n "$mount_pid"

# A damaged entry and a locked one (its lock set, no key given) fail every
# read with EIO, each named once on standard error; the others read.
mkdir -p bad
seq 1 50000 > bad/damaged.txt
seq 2 50000 > bad/locked.txt
echo fine > bad/good.txt
"$PRESSOR" create -q -C bad bad.kwb damaged.txt locked.txt good.txt
"$PRESSOR" list --json bad.kwb > bad.json
python3 - << 'EOF'
import json
entries = {e["name"]: e for e in json.load(open("bad.json"))["entries"]}
d = bytearray(open("bad.kwb", "rb").read())
damaged = entries["damaged.txt"]
assert damaged["method_id"] == "LH5", damaged
d[damaged["data_offset"] + damaged["packed_size"] // 2] ^= 0x55
locked = entries["locked.txt"]
lock_at = locked["data_offset"] - len("locked.txt") - 4  # the header's last field
d[lock_at] = 1
open("bad.kwb", "wb").write(d)
EOF
mount_on bad.kwb b
for f in damaged.txt locked.txt; do
  for pass in 1 2; do
    if cat "b/$f" > got.txt 2> cat.err; then fail "bad: $f read (pass $pass)"; fi
    grep -q 'Input/output error' cat.err || fail "bad: $f: $(cat cat.err)"
    [[ ! -s got.txt ]] || fail "bad: $f gave bytes"
  done
done
cmp b/good.txt bad/good.txt || fail "bad: good.txt beside them"
[[ $(grep -c . b.err) == 2 ]] || fail "bad: the lines: $(cat b.err)"
grep -q '^pressor: damaged.txt: ' b.err || fail "bad: damaged.txt not named: $(cat b.err)"
grep -q '^pressor: locked.txt: ' b.err || fail "bad: locked.txt not named: $(cat b.err)"
unmount b "$mount_pid"

# A lazy unmount while a large entry is being read: the read gets the whole
# entry or fails, never false bytes, and the mount ends with 0.
seq 1 1500000 > big.txt
"$PRESSOR" create -q big.kwb big.txt
mount_on big.kwb g --cache-size 1M
cat g/big.txt > got.txt 2> cat.err &
reader=$!
fusermount3 -uz g
if wait "$reader"; then
  cmp got.txt big.txt || fail "in flight: the read gave false bytes"
else
  grep -q . cat.err || fail "in flight: a failed read said nothing"
fi
wait "$mount_pid" || fail "in flight: the mount ended with $?: $(cat g.err)"

# SIGTERM ends a mount, unmounted, with 0.
mount_on a.kwb t
kill -TERM "$mount_pid"
wait "$mount_pid" || fail "SIGTERM: the mount ended with $?: $(cat t.err)"
! mountpoint -q t || fail "SIGTERM: still mounted"

# Without -f the command returns once the mount is in place.
mkdir -p d
"$PRESSOR" mount a.kwb d || fail "background mount"
mounted+=("$PWD/d")
mountpoint -q d || fail "background: not mounted when the command returned"
cmp d/docs/manual.txt tree/docs/manual.txt || fail "background: manual.txt"
"$PRESSOR" umount d || fail "background: umount"
! mountpoint -q d || fail "background: still mounted"

# What cannot be mounted.
expect_status 2 "$PRESSOR" mount - d
grep -q 'standard input ("-") cannot be mounted' err.txt || fail "mount -: $(cat err.txt)"
expect_status 3 "$PRESSOR" mount tree/readme.txt d
grep -q 'not a pressor archive or installer' err.txt || fail "mount of a text: $(cat err.txt)"
expect_status 1 "$PRESSOR" mount a.kwb nowhere
grep -q 'nowhere' err.txt || fail "mount on nothing: $(cat err.txt)"
expect_status 1 "$PRESSOR" umount tree
grep -q 'pressor: tree: not unmounted' err.txt || fail "umount of no mount: $(cat err.txt)"
