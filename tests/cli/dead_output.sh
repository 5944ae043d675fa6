#!/usr/bin/env bash
# A dead standard output stops the run with one message and exit 1: -O
# onto a full device or a closed pipe (SIGPIPE ignored, as under many
# supervisors), and the listings of list and test. Long lists of failed or
# kept entries name the first 20, then "and N more"; -v names all.
source "$(dirname "$0")/lib/common.sh"
[[ -w /dev/full ]] || { echo "*** SKIPPED: /dev/full is missing ***" >&2; exit 77; }

mkdir -p doc/sub
for i in $(seq 10 34); do seq 1 $((i * 200)) > doc/sub/f$i.txt; done
"$PRESSOR" create -q doc.kwb doc
"$PRESSOR" create -q -k 1234 locked.kwb doc

# -O onto a full device: one line, naming the first entry and how many
# were not tried.
set +e
"$PRESSOR" x -O doc.kwb > /dev/full 2> err.txt
status=$?
set -e
[[ $status == 1 ]] || fail "x -O >/dev/full exited $status"
[[ $(wc -l < err.txt) == 1 ]] || fail "x -O >/dev/full said more than one line: $(cat err.txt)"
grep -q '^pressor: doc\\sub\\f10.txt: Stream write error on "stdout": No space left on device; stopped: 24 more entries not tried$' err.txt ||
  fail "x -O >/dev/full: $(cat err.txt)"

# A pipe closed early, with SIGPIPE ignored: EPIPE, one line, exit 1.
set +e
(trap '' PIPE; "$PRESSOR" x -O doc.kwb 2> err.txt | head -c 1 > /dev/null; exit "${PIPESTATUS[0]}")
status=$?
set -e
[[ $status == 1 ]] || fail "x -O | head exited $status"
[[ $(wc -l < err.txt) == 1 ]] && grep -q 'Broken pipe; stopped: [0-9]* more entries not tried$' err.txt ||
  fail "x -O | head: $(cat err.txt)"

# Listings that do not reach standard output are no success.
for command in list test; do
  set +e
  "$PRESSOR" $command doc.kwb > /dev/full 2> err.txt
  status=$?
  set -e
  [[ $status == 1 ]] || fail "$command >/dev/full exited $status"
  [[ $(cat err.txt) == "pressor: standard output: write error"* ]] || fail "$command: $(cat err.txt)"
done

# 25 entries that fail (a wrong key): 20 lines as they fail, then the list
# with "and 5 more"; with -v every one.
expect_status 1 "$PRESSOR" x -k 99 -C out locked.kwb
[[ $(grep -c 'File locked' err.txt) == 20 ]] || fail "failure lines: $(cat err.txt)"
grep -q '^pressor: 25 entries failed: doc\\sub\\f10.txt, .*, doc\\sub\\f29.txt and 5 more (-v names all)$' err.txt ||
  fail "failure list: $(tail -1 err.txt)"
expect_status 1 "$PRESSOR" -v x -k 99 -C out locked.kwb
[[ $(grep -c 'File locked' err.txt) == 25 ]] || fail "-v failure lines: $(cat err.txt)"
grep -q '^pressor: 25 entries failed: doc\\sub\\f10.txt, .*, doc\\sub\\f34.txt$' err.txt ||
  fail "-v failure list: $(tail -1 err.txt)"

# Files kept because they exist: the same.
"$PRESSOR" -q x -C kept doc.kwb
expect_status 1 "$PRESSOR" x -C kept doc.kwb
[[ $(grep -c 'exists, not replaced' err.txt) == 20 ]] || fail "kept lines: $(cat err.txt)"
grep -q '^pressor: and 5 more exist, not replaced (-v names all)$' err.txt || fail "kept: $(cat err.txt)"
expect_status 1 "$PRESSOR" -v x -C kept doc.kwb
[[ $(grep -c 'exists, not replaced' err.txt) == 25 ]] || fail "-v kept lines: $(cat err.txt)"
