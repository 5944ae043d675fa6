#!/usr/bin/env bash
# The commit-msg hook (scripts/git-hooks/commit-msg) on messages it must
# take and messages it must refuse, each with the reason it gives.
set -u
hook=${PRESSOR_SOURCE:?}/scripts/git-hooks/commit-msg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
long=$(printf 'x%.0s' {1..73})
failures=0
# expected status | expected text on stderr | message
while IFS='|' read -r want reason message; do
  printf '%b' "$message" > "$work/msg"
  err=$(sh "$hook" "$work/msg" 2>&1)
  status=$?
  if [[ $status != "$want" || ($want == 1 && $err != *"$reason"*) ]]; then
    echo "FAIL: $(printf '%q' "$message"): status $status, \"$err\"" >&2
    failures=$((failures + 1))
  fi
done <<TABLE
0||Reader: walk entries without a list\n\nBecause the list took 1 GB.\n
0||Subject\n\nBody\n# a comment git strips\n
0||Merge branch 'cli'\n
0||$(printf 'y%.0s' {1..72})\n\nBody.\n
1|at most 72|$long\n\nBody.\n
1|full stop|Subject.\n\nBody.\n
1|blank line|Subject\nBody at once.\n
1|body is empty|Subject\n
1|body is empty|Subject\n\n\n
1|subject is empty|\n\nBody.\n
TABLE
((failures == 0)) || exit 1
echo "commit-msg hook: all cases as expected"
