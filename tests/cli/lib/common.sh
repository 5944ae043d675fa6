# Sourced by every command-line test: strict mode, the pressor binary from
# $PRESSOR, a fresh working folder that is removed at the end (read-only
# files included), and fail().
set -euo pipefail
: "${PRESSOR:?path of the pressor binary}"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
