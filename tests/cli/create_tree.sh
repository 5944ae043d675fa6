#!/usr/bin/env bash
# A real-like tree as users archive it: case twins, links (to a file, to a
# folder, dangling), empty folders, a script with the run bit and a file
# that cannot be read. create stores all it can, names each path it skips
# with the reason (exit 1), says once per kind what the format cannot keep
# ("not kept: ..."), and the rest comes back whole; --no-follow leaves the
# links out. extract never sets the run bit. The unreadable file needs an
# ordinary user: as root the script runs again as one, and without one that
# part is skipped loudly.
source "$(dirname "$0")/lib/common.sh"

mkdir -p src/include/linux src/doc/pkg src/bin src/empty/deeper src/share/none src/share/some
printf 'one\n' > src/include/linux/xt_DSCP.h
printf 'two\n' > src/include/linux/xt_dscp.h
seq 1 4000 > src/doc/pkg/changelog
printf '#!/bin/sh\necho hi\n' > src/bin/run.sh && chmod 755 src/bin/run.sh
echo data > src/share/some/data.txt
ln -s ../doc/pkg/changelog src/bin/changelog     # to a file
ln -s ../doc src/share/doclink                  # to a folder
ln -s nowhere src/share/dangling                 # broken
unreadable=0
if [[ $(id -u) != 0 ]]; then
  echo secret > src/doc/secret.txt && chmod 000 src/doc/secret.txt
  unreadable=1
fi

names() { "$PRESSOR" list --json "$1" | python3 -c '
import json, sys
for e in json.load(sys.stdin)["entries"]: print(e["name"])'; }

expect_status 1 "$PRESSOR" create tree.kwb -C src .
{
  ((unreadable)) && echo "pressor: Cannot open file \"src/doc/secret.txt\": Permission denied; not stored"
  echo 'pressor: Cannot store "include/linux/xt_dscp.h": its name differs from "include/linux/xt_DSCP.h" only in case, and names in an archive ignore case; "include/linux/xt_DSCP.h" is stored'
  echo 'pressor: "share/dangling" is a broken link; not stored'
  echo 'pressor: "share/doclink" is a link to a folder; not followed'
  echo 'pressor: not kept: 1 symbolic link, stored as what it points to (bin/changelog)'
  echo 'pressor: not kept: 2 empty folders (empty, share/none)'
  echo 'pressor: not kept: the run bit of 1 file (bin/run.sh)'
} > want.txt
diff want.txt err.txt > /dev/null || fail "$running_as: messages differ: $(diff want.txt err.txt)"
[[ $(cat out.txt) == "tree.kwb: 5 files, "*", $((3 + unreadable)) skipped" ]] || fail "summary: $(cat out.txt)"
[[ $(names tree.kwb | tr '\n' ' ') == 'bin\changelog bin\run.sh doc\pkg\changelog include\linux\xt_DSCP.h share\some\data.txt ' ]] ||
  fail "stored: $(names tree.kwb | tr '\n' ' ')"

# The rest comes back whole: the link as the file it pointed to, the first
# twin, and the script without its run bit.
expect_status 0 "$PRESSOR" -q extract -C out tree.kwb
cmp out/bin/changelog src/doc/pkg/changelog || fail "the link's bytes"
cmp out/include/linux/xt_DSCP.h src/include/linux/xt_DSCP.h || fail "the first twin"
cmp out/bin/run.sh src/bin/run.sh || fail "the script"
cmp out/doc/pkg/changelog src/doc/pkg/changelog || fail "changelog"
[[ ! -x out/bin/run.sh ]] || fail "extract set the run bit"
[[ ! -L out/bin/changelog ]] || fail "the link came back as a link"

# -q: the skips still show (they make the exit status 1), the rest not.
expect_status 1 "$PRESSOR" -q create tree.kwb -C src .
[[ $(grep -c 'not kept' err.txt) == 0 && $(wc -l < err.txt) == $((3 + unreadable)) ]] ||
  fail "-q: $(cat err.txt)"

# --no-follow: every link left out and named once; nothing is skipped then
# but the twin (and the unreadable file).
expect_status 1 "$PRESSOR" create --no-follow nf.kwb -C src .
grep -qx 'pressor: not kept: 3 symbolic links, left out as --no-follow asks (bin/changelog, share/dangling, share/doclink)' err.txt ||
  fail "--no-follow: $(cat err.txt)"
[[ $(grep -c 'link' err.txt) == 1 ]] || fail "--no-follow named links twice: $(cat err.txt)"
! names nf.kwb | grep -q 'bin\\changelog' || fail "--no-follow stored the link"

# Without the twin and the unfollowed links, the tree is all stored: exit 0.
rm src/include/linux/xt_dscp.h src/share/dangling src/share/doclink
rm -f src/doc/secret.txt
expect_status 0 "$PRESSOR" create all.kwb -C src .
grep -q 'not kept: the run bit' err.txt || fail "exit 0 run: $(cat err.txt)"
# A given folder that is empty: an empty archive, named as not kept.
expect_status 0 "$PRESSOR" create e.kwb -C src empty
grep -qx 'pressor: not kept: 1 empty folder (empty)' err.txt || fail "empty: $(cat err.txt)"

again_as_ordinary_user
if [[ -z ${PRESSOR_ORDINARY_PASS:-} && $(id -u) == 0 ]] && ! command -v setpriv > /dev/null; then
  echo "*** SKIPPED the unreadable file: root reads every file and setpriv is missing ***" >&2
  exit 77
fi
echo OK
