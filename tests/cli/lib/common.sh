# Sourced by every command-line test: strict mode, the pressor binary from
# $PRESSOR, a fresh working folder that is removed at the end (read-only
# files included), fail(), the exit-status helpers, and the second pass of a
# script as an ordinary user.
set -euo pipefail
: "${PRESSOR:?path of the pressor binary}"
test_script=$(realpath "$0")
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

# again_as_ordinary_user: as root, runs the test script once more as the user
# 65534 (nobody, no groups), with PRESSOR_ORDINARY_PASS=1 and its own
# working folder, so that root's power to write anywhere hides no fault.
# Programs and scripts that user cannot reach are copied where it can. When
# not root, or without setpriv, it says so loudly and returns.
again_as_ordinary_user() {
  local script=$test_script
  [[ -z ${PRESSOR_ORDINARY_PASS:-} ]] || return 0
  if [[ $(id -u) != 0 ]]; then
    echo "*** SKIPPED as an ordinary user: not root ***" >&2
    return 0
  fi
  if ! command -v setpriv > /dev/null; then
    echo "*** SKIPPED as an ordinary user: setpriv is missing (Debian package util-linux) ***" >&2
    return 0
  fi
  local as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  local home=$work/ordinary
  chmod 0711 "$work"
  mkdir -p "$home/bin"
  local name
  for name in PRESSOR PRESSOR_SWAP PRESSOR_SWAP_STUB; do
    [[ -n ${!name:-} && -e ${!name} ]] || continue  # a tree may lack the test builds
    if ! "${as[@]}" test -x "${!name}"; then
      cp "${!name}" "$home/bin/$name"
      printf -v "$name" '%s' "$home/bin/$name"
    fi
  done
  if ! "${as[@]}" test -r "$script" -a -r "$(dirname "$script")/lib/common.sh"; then
    cp -r "$(dirname "$script")" "$home/cli"
    script=$home/cli/$(basename "$script")
  fi
  chmod -R a+rX "$home"
  chown 65534:65534 "$home"
  echo "--- again as the ordinary user 65534 ---" >&2
  env PRESSOR="$PRESSOR" PRESSOR_SWAP="${PRESSOR_SWAP:-}" PRESSOR_SWAP_STUB="${PRESSOR_SWAP_STUB:-}" \
    TMPDIR="$home" HOME="$home" PRESSOR_ORDINARY_PASS=1 "${as[@]}" bash "$script"
}

# Who runs this pass, for messages.
running_as=$([[ -n ${PRESSOR_ORDINARY_PASS:-} ]] && echo "as uid $(id -u)" || echo "as $(id -un)")

# stub_carries_payload FILE: whether FILE is a launcher stub small enough
# for an installer's trailer to reach a payload behind it (a sanitizer
# build's stubs are not).
stub_carries_payload() {
  [[ -f $1 ]] && (($(stat -c %s "$1") <= 327679))
}
