#!/usr/bin/env bash
# list, test and scan over an archive of 3,000 entries, three of them
# damaged: test reports every entry once, in archive order, with one thread
# or many (text and JSON, with NAMEs too), and the JSON documents of list,
# test and scan, written as they go, are laid out as one whole document is.
source "$(dirname "$0")/lib/common.sh"

python3 - <<'PY'
import os
for k in range(30):
    os.makedirs(f"tree/d{k}", exist_ok=True)
    for n in range(100):
        open(f"tree/d{k}/f{n}", "w").write(f"line {k} {n}\n" * (1 + (k * n) % 50))
PY
"$PRESSOR" create -q -m LH5 many.kwb -C tree .
"$PRESSOR" list --json many.kwb > list.json
# One byte changed in the coded data of entries 149, 1234 and 2999.
python3 - <<'PY'
import json
entries = json.load(open("list.json"))["entries"]
assert len(entries) == 3000, len(entries)
data = bytearray(open("many.kwb", "rb").read())
for i in (149, 1234, 2999):
    e = entries[i]
    data[e["file_offset"] + e["packed_size"] // 2] ^= 0x5A
open("bad.kwb", "wb").write(bytes(data))
open("names.txt", "w").write("".join(e["name"] + "\n" for e in entries))
open("damaged.txt", "w").write(entries[1234]["name"] + "\n")
PY
damaged=$(cat damaged.txt)
folder=${damaged%%\\*}

# Every entry once, in archive order, whatever the threads.
expect_status 1 "$PRESSOR" -v test -j 1 bad.kwb
mv out.txt one.txt
sed -E 's/^(OK|FAILED) +//; s/: .*//' one.txt | head -n 3000 > tested.txt
cmp -s tested.txt names.txt || fail "test -j 1 does not report the entries in order"
[[ $(grep -c '^FAILED' one.txt) == 3 ]] || fail "damaged entries: $(grep '^FAILED' one.txt)"
grep -q '^3 of 3000 entries failed$' one.txt || fail "summary: $(tail -n 1 one.txt)"
for jobs in 2 7 64; do
  expect_status 1 "$PRESSOR" -v test -j $jobs bad.kwb
  cmp -s out.txt one.txt || fail "test -j $jobs differs from -j 1: $(diff one.txt out.txt | head)"
done

# Some of them by NAME, and one NAME that is not there.
[[ $folder != d29 ]] || fail "entry 1234 is in d29"
expect_status 1 "$PRESSOR" -v test -j 1 bad.kwb "$folder/*" 'd29\f99' nothere
mv out.txt chosen.txt
[[ $(grep -c . chosen.txt) == 102 ]] || fail "chosen: $(cat chosen.txt)"
grep -qF "FAILED  $damaged: " chosen.txt || fail "entry 1234 among the chosen: $(cat chosen.txt)"
grep -q 'nothere: not found in the archive' err.txt || fail "not found: $(cat err.txt)"
expect_status 1 "$PRESSOR" -v test -j 5 bad.kwb "$folder/*" 'd29\f99' nothere
cmp -s out.txt chosen.txt || fail "chosen, -j 5 differs from -j 1"

# The documents: the same with any threads, and laid out as a whole one.
layout() {  # FILE: the text is what dumping its own document gives
  python3 -c '
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False) + "\n"
' "$1" || fail "$1 is not laid out as one document: $(head -c 600 "$1")"
}
layout list.json
expect_status 1 "$PRESSOR" test --json -j 1 bad.kwb
mv out.txt test1.json
layout test1.json
expect_status 1 "$PRESSOR" test --json -j 6 bad.kwb
cmp -s out.txt test1.json || fail "test --json -j 6 differs from -j 1"
python3 - <<'PY' || fail "test --json: $(head -c 600 test1.json)"
import json
doc = json.load(open("test1.json"))
e = doc["entries"]
assert [x["index"] for x in e] == list(range(3000))
assert [i for i, x in enumerate(e) if x["result"] == "failed"] == [149, 1234, 2999]
assert doc["test"] == {"tested": 3000, "failed": 3, "not_found": [], "result": "failed"}, doc["test"]
PY
# Nothing chosen: empty lists.
expect_status 1 "$PRESSOR" list --json bad.kwb nothere
layout out.txt
expect_status 1 "$PRESSOR" test --json -j 3 bad.kwb nothere
layout out.txt

expect_status 1 "$PRESSOR" scan --json many.kwb bad.kwb missing.bin
layout out.txt
python3 - <<'PY' || fail "scan --json: $(head -c 600 out.txt)"
import json
files = json.load(open("out.txt"))["files"]
assert [f["path"] for f in files] == ["many.kwb", "bad.kwb", "missing.bin"]
assert [[h["result"] for h in f["hits"]] for f in files] == [["good"], ["damaged"], []], files
assert all(f["hits"][0]["entry_count"] == 3000 for f in files[:2])
assert files[2]["size"] is None and files[2]["error"] and "error" not in files[0]
PY
