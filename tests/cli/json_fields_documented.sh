#!/usr/bin/env bash
# The JSON field names that pressor(1) documents are those list --json, test
# --json and payload --json print: every key of their documents (an archive
# with a damaged entry, one cut short, and an installer) is named in bold in JSON OUTPUT,
# every bold name there is a key or one of the few values the page spells
# out, and the fields TIMES names in parentheses are keys too.
source "$(dirname "$0")/lib/common.sh"
: "${PRESSOR_SOURCE:?the source tree, for man/pressor.1}"

mkdir tree
printf 'stored\n' > tree/a.txt
seq 1 3000 > tree/b.txt
"$PRESSOR" create -q -m LZH -C tree a.kwb a.txt b.txt
head -c 2000 /dev/urandom > stub
"$PRESSOR" sfx -q --force -o s.exe --stub stub a.kwb
# Damage the coded entry, so that test reports a failure and its error.
python3 - <<'PY'
data = bytearray(open("a.kwb", "rb").read())
data[-20] ^= 0xFF
open("bad.kwb", "wb").write(data)
open("short.kwb", "wb").write(data[:60])  # inside the first entry's data
PY
"$PRESSOR" list --json a.kwb > list.json
"$PRESSOR" list --json s.exe > list-installer.json
run_status "$PRESSOR" test --json bad.kwb
[[ $status == 1 ]] || fail "test --json of a damaged archive exited $status"
mv out.txt test.json
run_status "$PRESSOR" list --json short.kwb  # exits 1: entries cut short
mv out.txt list-short.json
grep -q '"entry_bytes"' list-short.json || fail "list --json of an archive cut short: no truncated object"
"$PRESSOR" payload --json s.exe > payload.json

python3 - "$PRESSOR_SOURCE/man/pressor.1" list.json list-installer.json list-short.json test.json \
  payload.json <<'PY'
import json, re, shlex, sys

page = open(sys.argv[1], encoding="utf-8").read()

def section(name):
    m = re.search(rf"^\.SH {re.escape(name)}\n(.*?)(?=^\.SH )", page, re.M | re.S)
    assert m, f"no section {name} in pressor(1)"
    return m.group(1)

def bold(text, macros=("B", "BR", "RB", "BI", "IB")):
    """The words each font macro sets in bold."""
    words = []
    for m in re.finditer(r"^\.(B|BR|RB|BI|IB)[ \t]+(.*)$", text, re.M):
        if m.group(1) not in macros:
            continue
        args = shlex.split(m.group(2).replace("\\", "\\\\"))
        first_bold = m.group(1) in ("B", "BR", "BI")
        words += args if m.group(1) == "B" else args[0 if first_bold else 1::2]
    return {w for w in words if re.fullmatch(r"[a-z][A-Za-z0-9_]*", w)}

def keys(node, found):
    if isinstance(node, dict):
        for key, value in node.items():
            found.add(key)
            keys(value, found)
    elif isinstance(node, list):
        for value in node:
            keys(value, found)
    return found

output = set()
for path in sys.argv[2:]:
    keys(json.load(open(path)), output)
documented = bold(section("JSON OUTPUT"))
# Bold words of JSON OUTPUT that are values or a command, not fields.
values = {"local", "utc", "ok", "failed", "list"}
problems = []
for key in sorted(output - documented):
    problems.append(f"the output has {key}, which JSON OUTPUT does not name")
for name in sorted(documented - output - values):
    problems.append(f"JSON OUTPUT names {name}, which no output has")
# TIMES names the fields in parentheses: .RB ( name ... ).
times = bold("\n".join(l for l in section("TIMES").splitlines() if l.startswith(".RB (")))
for name in sorted(times - output):
    problems.append(f"TIMES names the JSON field {name}, which no output has")
assert times, "TIMES names no JSON field"
if problems:
    sys.exit("FAIL: " + "\nFAIL: ".join(problems))
PY
echo "json_fields_documented: OK"
