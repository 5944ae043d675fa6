#!/usr/bin/env bash
# What create stores of a tree: --exclude leaves out the stored names its
# patterns match (list's NAME syntax: a name, a folder with all below it, a
# wildcard; any A-Z case), matched on every path of the walk, so an
# excluded folder is not walked; -T adds the paths a file lists, one a line
# or with --null NUL-separated, "-" for standard input; standard input
# carries one thing only ("-T -" or "-k -"), else a usage error.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/docs/old tree/src tree/locked
echo readme > tree/readme.txt
echo manual > tree/docs/manual.txt
echo older > tree/docs/old/v1.txt
echo 'int main;' > tree/src/main.c
echo obj > tree/src/main.o
echo obj > tree/src/UTIL.O
echo secret > tree/locked/key
chmod 000 tree/locked   # never walked when excluded, root or not

names() { "$PRESSOR" list --json "$1" | python3 -c '
import json, sys
print(" ".join(e["name"] for e in json.load(sys.stdin)["entries"]))'; }

# patterns (";" between --exclude options) | entries stored
while IFS='|' read -r patterns entries; do
  [[ -z $patterns || $patterns == \#* ]] && continue
  args=()
  IFS=';' read -ra list <<< "$patterns"
  for p in "${list[@]}"; do args+=(--exclude "$p"); done
  expect_status 0 "$PRESSOR" -q create "${args[@]}" out.kwb -C tree .
  [[ $(names out.kwb) == "$entries" ]] || fail "--exclude $patterns stored $(names out.kwb)"
done <<'EOF_TABLE'
# a wildcard, any case; separators are matched by "*"
*.o;locked|docs\manual.txt docs\old\v1.txt readme.txt src\main.c
# a folder and everything below it, written with / or \ and any case
DOCS/old;locked|docs\manual.txt readme.txt src\UTIL.O src\main.c src\main.o
docs\;locked|readme.txt src\UTIL.O src\main.c src\main.o
# an exact name; a set
readme.txt;src/main.[co];locked|docs\manual.txt docs\old\v1.txt src\UTIL.O
# every file below a folder matched by "*"
src/*;docs*;locked|readme.txt
EOF_TABLE

# Without --exclude the folder that cannot be read is skipped and named.
if [[ $(id -u) != 0 ]]; then
  expect_status 1 "$PRESSOR" -q create out.kwb -C tree .
  grep -q '"locked": Permission denied; not stored' err.txt || fail "locked folder: $(cat err.txt)"
fi
chmod 755 tree/locked

# A pattern the code page cannot hold is a usage error.
expect_status 2 "$PRESSOR" create --exclude '日本' out.kwb tree
grep -q '^pressor: --exclude: Name "日本" has no form in cp437' err.txt || fail "日本: $(cat err.txt)"

# -T: paths from a file, from standard input, NUL-separated (names with
# spaces and line breaks), relative to -C as the paths given are; beside
# paths given; empty lines are no paths.
printf 'readme.txt\n\nsrc/main.c\n' > list.txt
expect_status 0 "$PRESSOR" -q create -C tree -T "$PWD/list.txt" out.kwb docs/manual.txt
[[ $(names out.kwb) == 'docs\manual.txt readme.txt src\main.c' ]] || fail "-T file: $(names out.kwb)"
printf 'readme.txt\nsrc\n' | "$PRESSOR" -q create -C tree -T - out.kwb || fail "-T -"
[[ $(names out.kwb) == 'readme.txt src\UTIL.O src\main.c src\main.o' ]] || fail "-T -: $(names out.kwb)"
printf 'x' > $'tree/two\nlines.txt'
printf 'y' > 'tree/with space.txt'
(cd tree && find . -name '*.txt' -path '*t*' -print0 | sort -z) > list0
expect_status 0 "$PRESSOR" -q create -C tree --null -T "$PWD/list0" --exclude 'docs' out.kwb
[[ $(names out.kwb) == $'readme.txt two\nlines.txt with space.txt' ]] || fail "--null: $(names out.kwb)"
# The list's paths are stored with the same rules: a missing one is named.
printf 'readme.txt\nmissing.txt\n' | "$PRESSOR" -q create -C tree -T - out.kwb 2> err.txt && fail "missing path: exit 0"
grep -q '"missing.txt": No such file or directory; not stored' err.txt || fail "-T missing: $(cat err.txt)"
expect_status 3 "$PRESSOR" create -T /dev/null out.kwb
expect_status 3 "$PRESSOR" create -T missing.list out.kwb
grep -q 'missing.list' err.txt || fail "-T missing.list: $(cat err.txt)"

# Standard input carries one thing; no path and no list is a usage error.
while IFS='|' read -r args message; do
  [[ -z $args ]] && continue
  # shellcheck disable=SC2086
  expect_status 2 "$PRESSOR" create $args </dev/null
  grep -q "$message" err.txt || fail "create $args: $(cat err.txt)"
done <<'EOF_TABLE'
-T - -k - out.kwb|give at most one of "-T -" and "-k -"
-T - -T - out.kwb|give at most one of "-T -" and "-k -"
out.kwb|no PATH given: name the files and folders to store, or list them with -T FILE
EOF_TABLE
echo 4242 | "$PRESSOR" -q create -k - -T list.txt -C tree out.kwb || fail "-k - beside -T FILE"
expect_status 0 "$PRESSOR" test -k 4242 out.kwb

# sfx takes the same selections.
stub=$(dirname "$PRESSOR")/pressor-launcher-stub
if ! stub_carries_payload "$stub"; then
  echo "*** SKIPPED sfx with -T and --exclude: no launcher stub small enough beside $PRESSOR ***" >&2
  echo OK
  exit 0
fi
printf '#!/bin/sh\n' > tree/qor_s32.exe
echo qor_s32.exe | "$PRESSOR" -q sfx -o inst -C tree -T - --exclude '*.txt' || fail "sfx -T -"
[[ $("$PRESSOR" list --json inst | python3 -c 'import json,sys; print(" ".join(e["name"] for e in json.load(sys.stdin)["entries"]))') == qor_s32.exe ]] ||
  fail "sfx -T -: $("$PRESSOR" list inst)"
echo OK
