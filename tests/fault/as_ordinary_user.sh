#!/usr/bin/env bash
# Runs a test program as an ordinary user (uid and gid 65534, no groups):
# root's capabilities (CAP_DAC_OVERRIDE, CAP_FOWNER) hide what a user meets
# where links and folders are concerned. As anyone else the program already
# runs as one, and this says so and passes the run on as it is.
#   tests/fault/as_ordinary_user.sh PROGRAM [ARGS...]
set -euo pipefail
if [[ $(id -u) != 0 ]]; then
  echo "*** not root: running as the current user, who is an ordinary one ***" >&2
  exec "$@"
fi
if ! command -v setpriv >/dev/null; then
  echo "*** SKIPPED as an ordinary user: setpriv is missing (Debian package util-linux) ***" >&2
  exit 77
fi
as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
program=$1
shift
# A build below a folder that user cannot enter (/root) is copied out.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
chmod 0755 "$copy"
if ! "${as[@]}" test -x "$program"; then
  cp "$program" "$copy/"
  program=$copy/$(basename "$program")
fi
cd "$copy"
TMPDIR=/tmp HOME=/nonexistent "${as[@]}" "$program" "$@"
