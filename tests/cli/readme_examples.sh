#!/usr/bin/env bash
# The README's examples run as written: every fenced block after a
# "<!-- readme-examples: ... -->" line, in order and in one shell, from a
# copy of the repository's examples/ folder (its site/ fixture), with the
# built pressor first on PATH. Synopsis lines (with [OPTIONS]) are left out;
# each command must exit 0.
source "$(dirname "$0")/lib/common.sh"
: "${PRESSOR_SOURCE:?path of the source tree}"

cp -r "$PRESSOR_SOURCE/examples" examples
mkdir bin && ln -s "$PRESSOR" bin/pressor
python3 - "$PRESSOR_SOURCE/README.md" > examples.sh <<'PY'
import re, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
blocks, i = 0, 0
while i < len(lines):
    if lines[i].startswith("<!-- readme-examples:"):
        assert lines[i + 1].startswith("```"), "a marked block must follow its mark"
        i += 2
        blocks += 1
        while not lines[i].startswith("```"):
            command = lines[i]
            if command.strip() and "[" not in command:
                print(command)
            i += 1
    i += 1
assert blocks > 0, "no marked blocks in the README"
PY
[[ -s examples.sh ]] || fail "no example commands found"
# The installers of the examples need stubs that can carry a payload; a
# sanitizer build's are too large.
for stub in pressor-launcher-stub pressor-launcher-terminal-stub; do
  if ! stub_carries_payload "$PRESSOR_BUILD/$stub"; then
    echo "*** SKIPPED the README's examples: no $stub small enough to carry a payload in $PRESSOR_BUILD ***" >&2
    exit 77
  fi
done
# Each command on its own, so that a failure names it.
while IFS= read -r command; do
  echo "+ $command" >> transcript.txt
  # On a line of its own, since it may end in a comment; the folder it
  # leaves is where the next one runs.
  script="set -e
cd \"\$(cat '$work/cwd' 2> /dev/null || echo '$work')\"
$command
pwd > '$work/cwd'"
  if ! PATH="$work/bin:$PATH" bash -c "$script" >> transcript.txt 2>&1; then
    fail "README example failed: $command
$(tail -5 transcript.txt)"
  fi
done < examples.sh
grep -q '^+ pressor sfx' transcript.txt || fail "the sfx examples were not run"
