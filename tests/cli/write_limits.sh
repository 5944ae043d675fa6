#!/usr/bin/env bash
# --max-size and --max-total: counted on the bytes really written (a file
# kept because it exists costs nothing), named in the error with how to lift
# them, never leaving a cut file behind; on by default and liftable.
source "$(dirname "$0")/lib/common.sh"

mkdir tree
for n in 1 2 3; do seq 1 700 > tree/f$n.txt; done  # 2,692 bytes each
"$PRESSOR" create -q -C tree a.kwb f1.txt f2.txt f3.txt

# The whole run: f1 and f2 fit in 6k, f3 would pass it and is refused.
expect_status 1 "$PRESSOR" -q extract -C one --max-total 6k a.kwb
cmp one/f1.txt tree/f1.txt && cmp one/f2.txt tree/f2.txt || fail "the first two"
[[ ! -e one/f3.txt ]] || fail "f3 written past --max-total"
grep -q '^pressor: f3.txt: the run would write more than --max-total 6k, 6,144 bytes (raise it with --max-total SIZE, or --max-total none for no limit)$' err.txt ||
  fail "--max-total message: $(cat err.txt)"

# Once the limit is reached the entries after are not tried.
expect_status 1 "$PRESSOR" -q extract -C two --max-total 3k a.kwb
grep -q '^pressor: 1 more entry not extracted: --max-total reached$' err.txt ||
  fail "not tried: $(cat err.txt)"
[[ -e two/f1.txt && ! -e two/f2.txt && ! -e two/f3.txt ]] || fail "after the limit"

# Files kept because they exist write nothing and count nothing.
expect_status 1 "$PRESSOR" -q extract -C one --max-total 3k a.kwb
grep -q 'f1.txt exists' err.txt || fail "f1 kept: $(cat err.txt)"
cmp one/f3.txt tree/f3.txt || fail "f3 should fit once f1 and f2 are kept"

# Per entry; "none" and 0 lift both limits.
expect_status 1 "$PRESSOR" -q extract -C three --max-size 2k a.kwb
grep -q 'more than --max-size 2,048; nothing extracted (raise it with --max-size SIZE, or --max-size none for no limit)$' err.txt ||
  fail "--max-size: $(cat err.txt)"
expect_status 0 "$PRESSOR" -q extract -C four --max-size none --max-total 0 a.kwb
expect_status 2 "$PRESSOR" -q extract -C five --max-total lots a.kwb
[[ ! -e five ]] || fail "a bad limit wrote something"

# -O counts as well.
expect_status 1 "$PRESSOR" -q extract -O --max-total 4k a.kwb
[[ $(stat -c %s out.txt) == 2692 ]] || fail "-O wrote $(stat -c %s out.txt) bytes"

# test counts the bytes it decodes.
expect_status 1 "$PRESSOR" test -j 1 --max-total 6k a.kwb
grep -q '^FAILED  f3.txt: the run would write more than --max-total 6k' out.txt ||
  fail "test: $(cat out.txt)"
expect_status 0 "$PRESSOR" -q test a.kwb

# The defaults hold without any option: a stored entry that claims 2 GiB.
expect_status 1 "$PRESSOR" -q extract -C six "$PRESSOR_SOURCE/tests/hostile/bomb_stored.kwb"
grep -q 'more than --max-size 1,073,741,824; nothing extracted' err.txt ||
  fail "default --max-size: $(cat err.txt)"
expect_status 1 "$PRESSOR" test "$PRESSOR_SOURCE/tests/hostile/bomb_lh5.kwb"
grep -q 'the entry is larger than --max-size 1G' out.txt || fail "test default: $(cat out.txt)"
