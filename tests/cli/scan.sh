#!/usr/bin/env bash
# scan over random bytes with three archives and a damaged one inside: the
# three found and checked, the damaged one reported with its reason, the
# JSON document valid, --extract writing each good one into its own folder,
# and the exit status for all good, partly good and nothing usable.
source "$(dirname "$0")/lib/common.sh"

mkdir tree
seq 1 4000 > tree/lines.txt
printf 'hello\n' > tree/hello.txt
# Code-like text of its own, so that the damage below lands where it always did.
python3 -c '
text = "".join(f"static int Step{i}(int x) {{ return x * {i % 7 + 2} + {i * 13 % 101}; }}\n"
               for i in range(120))
open("tree/code.cpp", "w").write(text[:5000])
'
"$PRESSOR" create -q -m LH5 -C tree a.kwb lines.txt hello.txt
"$PRESSOR" create -q -m LZH -C tree b.kwb code.cpp
"$PRESSOR" create -q -m RLE -C tree c.kwb hello.txt lines.txt
"$PRESSOR" create -q -m LH5 -C tree d.kwb code.cpp lines.txt  # lines.txt damaged below
python3 - <<'PY'
import random
random.seed(20)
noise = lambda n: bytes(random.getrandbits(8) for _ in range(n))
d = bytearray(open("d.kwb", "rb").read())
d[len(d) // 2] ^= 0x55
parts = [noise(70001), open("a.kwb", "rb").read(), noise(3000), open("b.kwb", "rb").read(),
         bytes(d), noise(999), open("c.kwb", "rb").read(), noise(4321)]
open("image.bin", "wb").write(b"".join(parts))
PY
a=70001
b=$((a + $(stat -c %s a.kwb) + 3000))
d=$((b + $(stat -c %s b.kwb)))
c=$((d + $(stat -c %s d.kwb) + 999))

# Partly good: the damaged archive makes the run's status 1.
expect_status 1 "$PRESSOR" scan image.bin
grep -q "^image.bin @$a: [0-9,]* bytes, 2 entries, LH5: good$" out.txt ||
  fail "first archive: $(cat out.txt)"
grep -q "^image.bin @$b: .* 1 entry, LZH: good$" out.txt || fail "second archive: $(cat out.txt)"
grep -q "^image.bin @$c: .* 2 entries, RLE: good$" out.txt || fail "third archive: $(cat out.txt)"
grep -q "^image.bin @$d: .* 2 entries, LH5: damaged: 1 of 2 entries fail; first \"lines.txt\": Bad decode table in archive!$" out.txt ||
  fail "damaged archive: $(cat out.txt)"
grep -q '^image.bin: 3 good archives, 1 other place with the magic$' out.txt || fail "summary"

# The JSON document, read back by Python.
expect_status 1 "$PRESSOR" scan --json image.bin
python3 - "$a" "$b" "$d" "$c" <<'PY' || fail "JSON: $(cat out.txt)"
import json, sys
doc = json.load(open("out.txt"))
hits = doc["files"][0]["hits"]
assert [h["offset"] for h in hits] == [int(x) for x in sys.argv[1:]], hits
assert [h["result"] for h in hits] == ["good", "good", "damaged", "good"], hits
assert hits[2]["entries"][0]["result"] == "ok" and hits[2]["entries"][1]["result"] == "failed"
assert hits[2]["problem"].startswith("1 of 2 entries fail")
assert hits[0]["entries"][0]["name"] == "lines.txt" and hits[0]["entries"][0]["name_hex"] == "6c696e65732e747874"
assert hits[0]["entry_count"] == 2 and hits[0]["compress_id"] == "LH5"
assert hits[0]["entries"][1]["file_offset"] == hits[0]["offset"] + hits[0]["entries"][1]["data_offset"]
assert doc["format_version"] == 1 and doc["time_zone"] == "local"
PY

# Each good archive into a folder of its own; the damaged one is not written.
expect_status 1 "$PRESSOR" -q scan --extract out image.bin
cmp out/image.bin@$a/lines.txt tree/lines.txt && cmp out/image.bin@$a/hello.txt tree/hello.txt &&
  cmp out/image.bin@$b/code.cpp tree/code.cpp && cmp out/image.bin@$c/lines.txt tree/lines.txt ||
  fail "extracted files differ"
[[ ! -e out/image.bin@$d ]] || fail "the damaged archive was extracted"
# Run again: the files there are kept, and each is reported.
expect_status 1 "$PRESSOR" -q scan --extract out image.bin
grep -q "lines.txt: exists in out/image.bin@$a, not replaced" err.txt || fail "rerun: $(cat err.txt)"

# A link planted where a hit's folder goes is never followed.
mkdir planted elsewhere
ln -s ../elsewhere "planted/image.bin@$a"
expect_status 1 "$PRESSOR" -q scan --extract planted image.bin
[[ -z $(ls -A elsewhere) ]] || fail "scan --extract followed a planted link"
grep -q "image.bin@$a\" on its way is a symbolic link" err.txt || fail "planted link: $(cat err.txt)"

# All good: status 0; nothing usable: 3; no file: 2.
head -c 70000 image.bin > nothing.bin
cat nothing.bin a.kwb > good.bin
expect_status 0 "$PRESSOR" scan good.bin
expect_status 3 "$PRESSOR" scan nothing.bin
grep -q '^nothing.bin: 0 good archives, 0 other places with the magic$' out.txt || fail "$(cat out.txt)"
expect_status 3 "$PRESSOR" scan missing.bin
expect_status 2 "$PRESSOR" scan
# Standard input is searched as a file.
expect_status 0 "$PRESSOR" -q scan - < good.bin

# The limits hold for scan --extract: an entry over --max-size is refused and named.
expect_status 1 "$PRESSOR" -q scan --extract lim --max-size 1k good.bin
grep -q 'lines.txt: the entry is larger than --max-size 1k, 1,024 bytes (raise it with --max-size SIZE, or --max-size none for no limit)$' err.txt ||
  fail "limit: $(cat err.txt)"
[[ -e lim/good.bin@70000/hello.txt && ! -e lim/good.bin@70000/lines.txt ]] || fail "limit files"

# Our own programs carry no copy of the magic (they build it at run time),
# so a scan of each finds nothing: status 3, as for any file without one.
for program in "$PRESSOR" "${PRESSOR_BUILD:-}"/pressor-launcher-stub \
  "${PRESSOR_BUILD:-}"/pressor-launcher-terminal-stub; do
  if [[ ! -f $program ]]; then
    echo "*** SKIPPED the scan of $program: not built ***" >&2
    continue
  fi
  expect_status 3 "$PRESSOR" scan "$program"
  grep -q ': 0 good archives, 0 other places with the magic$' out.txt ||
    fail "scan of $program: $(cat out.txt)"
done
