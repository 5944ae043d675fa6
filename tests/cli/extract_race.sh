#!/usr/bin/env bash
# The race an attacker runs against extract --overwrite: while 3,000 small
# entries d\fN are written, a loop keeps moving out/d aside, putting a
# symbolic link to another folder in its place, and moving the real folder
# back. However the moments fall, nothing may be written through the link,
# no run may crash, and every file left under out/ holds what its entry
# holds. Safety only: the budget (10,000 swaps or 20 s) bounds the test and
# nothing is timed. As root it runs again as an ordinary user.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/d other out
for ((i = 1; i <= 3000; i++)); do echo "f$i"; done > names.txt
(cd tree/d && while read -r name; do echo "$name" > "$name"; done < ../../names.txt)
"$PRESSOR" create -q -m NON -C tree race.kwb d
[[ $("$PRESSOR" list race.kwb | grep -c 'd\\f') == 3000 ]] || fail "the archive is not what the test needs"

# The racer: swaps counted when the link took the folder's place. A folder
# the extraction made meanwhile keeps out/d, and the real one is put aside
# beside it (its files are checked with the rest).
race() {
  local swaps=0 asides=0 end=$((SECONDS + 20))
  while ((swaps < 10000 && SECONDS < end)) && [[ -e racing ]]; do
    mv -T out/d out/d.real 2> /dev/null || continue
    ln -sT "$work/other" out/d 2> /dev/null && swaps=$((swaps + 1))
    [[ ! -L out/d ]] || rm -f out/d
    # Each folder put aside gets a name of its own.
    mv -T out/d.real out/d 2> /dev/null || mv -T out/d.real "out/d.aside$((++asides))"
  done
  echo "$swaps" > swaps.txt
}

touch racing
race &
racer=$!
runs=0 failed=0
while ((runs == 0)) || kill -0 "$racer" 2> /dev/null; do
  run_status "$PRESSOR" -q extract --overwrite -C out race.kwb
  runs=$((runs + 1))
  # 1: some entries met the link, or a folder that changed or vanished.
  [[ $status == 0 || $status == 1 ]] ||
    fail "$running_as: run $runs ended with status $status: $(tail -c 2000 err.txt)"
  stray=$(grep -v '^pressor: ' err.txt || true)
  [[ -z $stray ]] || fail "$running_as: run $runs: ${stray:0:2000}"
  these=$(grep -c '^pressor: d\\f[0-9]*: ' err.txt || true)
  ((these == 0)) || [[ $status == 1 ]] || fail "$running_as: run $runs: $these entries failed, status $status"
  failed=$((failed + these))
done
rm racing
wait "$racer"
swaps=$(cat swaps.txt)
((swaps > 0)) || fail "$running_as: the racer never put its link in place"

leaked=$(find other -mindepth 1 -print -quit)
[[ -z $leaked ]] ||
  fail "$running_as: written through the link: $(find other -mindepth 1 | wc -l) names in other/, $leaked first"
# Every file under out/ is an entry's, complete, under the entry's name: no
# hidden or half-written one.
python3 - << 'PY' || fail "$running_as: files under out/ that are no entry's"
import os, re, sys
bad = []
for root, _, files in os.walk("out"):
    for name in files:
        path = os.path.join(root, name)
        if not re.fullmatch(r"f[0-9]+", name) or open(path, "rb").read() != (name + "\n").encode():
            bad.append(path)
print("\n".join(bad[:20]), file=sys.stderr)
sys.exit(1 if bad else 0)
PY
echo "$running_as: $runs runs against $swaps swaps, $failed entries failed" >&2

again_as_ordinary_user
