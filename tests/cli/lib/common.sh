# Sourced by every command-line test: strict mode, the pressor binary from
# $PRESSOR, a fresh working folder that is removed at the end (read-only
# files included), fail(), and the exit-status helpers.
set -euo pipefail
: "${PRESSOR:?path of the pressor binary}"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# run_status COMMAND...: runs it with stdout to out.txt and stderr to
# err.txt, and leaves its exit status in $status, whatever it is.
run_status() {
  set +e
  "$@" > out.txt 2> err.txt
  status=$?
  set -e
}

# expect_status STATUS COMMAND...: run_status, and fails unless COMMAND
# exits with STATUS.
expect_status() {
  local want=$1
  shift
  run_status "$@"
  [[ $status == "$want" ]] || fail "$* exited $status, not $want: $(cat err.txt)"
}

# expect_failure STDERR COMMAND...: COMMAND exits 1 and prints exactly STDERR
# on its standard error.
expect_failure() {
  local expected=$1
  shift
  expect_status 1 "$@"
  [[ $(cat err.txt) == "$expected" ]] || fail "$*: $(cat err.txt)"
}
