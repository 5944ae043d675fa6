#!/usr/bin/env bash
# list --json, test --json and payload --json: one JSON document each, read
# back with python3's json module and checked against the files: names as
# bytes and text, offsets that point at the entries' data in the file, the
# launcher's texts, each entry's test result, and dates in the zone of TZ.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/docs
printf 'stored\n' > tree/a.txt             # too short to shrink: stored
seq 1 4000 > tree/docs/manual.txt          # coded
printf 'caf\xc3\xa9\n' > 'tree/café.txt'   # a cp437 name byte 0x82
touch -d '1998-06-09 14:30:00 UTC' tree/a.txt
TZ=UTC0 "$PRESSOR" create -q -m LH5 -C tree a.kwb a.txt docs café.txt
head -c 3000 /dev/urandom > stub
"$PRESSOR" sfx -q --force -o s.exe --stub stub a.kwb

check() {  # KIND FILE JSON-FILE: python3 checks the document against FILE
  python3 - "$@" <<'PY'
import json, sys
kind, path, doc_path = sys.argv[1:4]
data = open(path, "rb").read()
doc = json.load(open(doc_path))
assert doc["format_version"] == 1 and doc["time_zone"] == "local", doc
a = doc["archive"]
assert a["path"] == path and a["kind"] == kind, a
assert a["header"]["magic_hex"] == "4b574f421a" and a["header"]["compress_id"] == "LH5", a
assert a["header"]["total_size"] == 7 + len(open("tree/docs/manual.txt", "rb").read()) + 6
assert a["empty"] is False and a["truncated"] is None and a["trailing_bytes"] == 0
assert data[a["start"]:a["start"] + 5] == b"KWOB\x1a", a
if kind == "launcher":
    l = a["launcher"]
    assert a["start"] == 3000 + 1 + sum(1 + len(bytes.fromhex(t)) for t in l["texts_hex"])
    assert (l["file_size"], l["archive_start"], l["archive_end"]) == (len(data), a["start"], a["end"])
    assert len(l["texts"]) == 8 and l["texts"][7] == bytes.fromhex(l["texts_hex"][7]).decode("cp1252")
else:
    assert a["launcher"] is None and (a["start"], a["end"]) == (0, len(data)), a
e = doc["entries"]
assert [x["name"] for x in e] == ["a.txt", "docs\\manual.txt", "caf\u00e9.txt"], e
assert e[2]["name_hex"] == "636166822e747874", e[2]
assert [x["index"] for x in e] == [0, 1, 2]
stored = e[0]
assert stored["method_id"] == "NON" and stored["method"] == 0 and stored["size"] == 7
assert data[stored["file_offset"]:stored["file_offset"] + 7] == b"stored\n"
assert stored["file_offset"] - stored["data_offset"] == a["start"]
assert stored["checksum"] == sum(b"stored\n") and stored["lock"] == 0
assert stored["attributes"] & 0x20 and stored["attribute_letters"] == "----a"
# 1998-06-09 14:30:00, read in the zone the date was written in.
assert stored["dos_date"] == (18 << 9 | 6 << 5 | 9) and stored["dos_time"] == (14 << 11 | 30 << 5)
manual = e[1]
assert manual["method_id"] == "LH5" and manual["packed_size"] < manual["size"]
if "test" in doc:
    assert [x["result"] for x in e] == ["ok"] * 3 and all(x["error"] is None for x in e)
    assert doc["test"] == {"tested": 3, "failed": 0, "not_found": [], "result": "ok"}, doc["test"]
PY
}

for file in a.kwb s.exe; do
  kind=archive
  [[ $file == s.exe ]] && kind=launcher
  expect_status 0 "$PRESSOR" list --json "$file"
  [[ ! -s err.txt ]] || fail "list --json $file: $(cat err.txt)"
  check "$kind" "$file" out.txt || fail "list --json $file: $(cat out.txt)"
  expect_status 0 "$PRESSOR" test --json -j 2 "$file"
  check "$kind" "$file" out.txt || fail "test --json $file: $(cat out.txt)"
done

# The ISO date is the DOS time read in the zone TZ names, with its offset.
TZ=UTC-2 "$PRESSOR" list --json a.kwb > east.json
python3 -c '
import json, sys
e = json.load(open("east.json"))["entries"][0]
assert e["date"] == "1998-06-09T14:30:00+02:00", e["date"]' || fail "date in UTC+2"

# A name selection lists only what it names.
"$PRESSOR" list --json a.kwb 'docs\manual.txt' > one.json
python3 -c '
import json
d = json.load(open("one.json"))
assert [x["index"] for x in d["entries"]] == [1], d["entries"]' || fail "selection"

# A damaged entry: test --json says which and why, and exits 1.
cp a.kwb bad.kwb
offset=$(python3 -c '
import json
d = json.load(open("one.json"))
print(d["entries"][0]["file_offset"] + 40)')
printf '\xff\xff\xff\xff' | dd of=bad.kwb bs=1 seek="$offset" conv=notrunc status=none
expect_status 1 "$PRESSOR" test --json bad.kwb
python3 -c '
import json
d = json.load(open("out.txt"))
r = [(x["name"], x["result"]) for x in d["entries"]]
assert r == [("a.txt", "ok"), ("docs\\manual.txt", "failed"), ("caf\u00e9.txt", "ok")], r
assert d["entries"][1]["error"], d["entries"][1]
assert d["test"]["failed"] == 1 and d["test"]["result"] == "failed", d["test"]' ||
  fail "test --json of a damaged entry: $(cat out.txt)"

# payload --json: the launcher's texts and span, and the archive it carries.
expect_status 0 "$PRESSOR" payload --json s.exe
python3 -c '
import json
d = json.load(open("out.txt"))
l = d["launcher"]
assert d["path"] == "s.exe" and d["archive_error"] is None
assert (l["archive_start"], l["archive_end"]) == (d["archive"]["start"], d["archive"]["end"])
assert d["archive"]["kind"] == "launcher" and len(l["texts"]) == 8' ||
  fail "payload --json: $(cat out.txt)"
