#!/usr/bin/env bash
# Host names in the locale's character set: under a Latin-1 locale a
# Latin-1 name is stored in cp437 and extracted to the same bytes, list and
# test print Latin-1, the JSON stays UTF-8, and a name Latin-1 cannot hold
# is refused as such; in the C locale names are UTF-8 as ever, and a name
# that is not UTF-8 is named as not valid there, not as a code page problem.
source "$(dirname "$0")/lib/common.sh"

# A Latin-1 locale of our own, made without root (Debian's locales package
# carries the sources).
if ! command -v localedef > /dev/null || [[ ! -e /usr/share/i18n/locales/en_US ]]; then
  echo "*** SKIPPED: localedef or /usr/share/i18n/locales is missing (Debian package locales) ***" >&2
  exit 77
fi
mkdir locales
if ! localedef -i en_US -f ISO-8859-1 locales/en_US.ISO-8859-1 2> localedef.txt; then
  echo "*** SKIPPED: localedef cannot make en_US.ISO-8859-1: $(cat localedef.txt) ***" >&2
  exit 77
fi
export LOCPATH=$work/locales
[[ $(LC_ALL=en_US.ISO-8859-1 locale charmap) == ISO-8859-1 ]] ||
  fail "the made locale is not loaded: $(LC_ALL=en_US.ISO-8859-1 locale charmap)"
latin1() { LC_ALL=en_US.ISO-8859-1 "$@"; }
c_locale() { LC_ALL=C "$@"; }

e_latin1=$'\xe9'     # é in Latin-1
e_utf8=$'\xc3\xa9'   # é in UTF-8
shade_utf8=$'\xe2\x96\x91'  # U+2591, in cp437 (0xB0) but not in Latin-1
mkdir latin utf8
printf 'latin\n' > "latin/iso$e_latin1.txt"
printf 'utf8\n' > "utf8/caf$e_utf8"
printf 'shade\n' > "utf8/$shade_utf8.txt"

# Latin-1: stored as cp437 0x82, listed and tested in Latin-1, extracted
# to the same bytes.
expect_status 0 latin1 "$PRESSOR" create -q l.kwb -C latin "iso$e_latin1.txt"
expect_status 0 latin1 "$PRESSOR" list --json l.kwb
python3 - <<'PY' || fail "JSON under Latin-1: $(cat out.txt)"
import json
entry = json.load(open("out.txt", encoding="utf-8"))["entries"][0]
assert entry["name"] == "iso\u00e9.txt" and entry["name_hex"] == "69736f822e747874", entry
PY
expect_status 0 latin1 "$PRESSOR" list l.kwb
grep -q " iso$e_latin1.txt\$" out.txt || fail "list under Latin-1: $(od -c out.txt | tail -4)"
expect_status 0 latin1 "$PRESSOR" -v test l.kwb
grep -q "^OK      iso$e_latin1.txt\$" out.txt || fail "test under Latin-1: $(cat out.txt)"
expect_status 0 latin1 "$PRESSOR" list l.kwb "iso$e_latin1.txt"
grep -q "^ *6 .*1 file\$" out.txt || fail "selection by a Latin-1 name: $(cat out.txt)"
expect_status 0 latin1 "$PRESSOR" extract -q -C out l.kwb
[[ $(ls out) == "iso$e_latin1.txt" ]] || fail "extracted name: $(ls out | od -c)"
cmp out/"iso$e_latin1.txt" latin/"iso$e_latin1.txt" || fail "extracted bytes"

# The same archive in the C locale: the name is UTF-8 there.
expect_status 0 c_locale "$PRESSOR" list l.kwb
grep -q " iso$e_utf8.txt\$" out.txt || fail "list in C: $(cat out.txt)"
expect_status 0 c_locale "$PRESSOR" extract -q -C c-out l.kwb
[[ -f c-out/"iso$e_utf8.txt" ]] || fail "extracted in C: $(ls c-out | od -c)"

# The C locale as before: UTF-8 names stored and shown as UTF-8.
expect_status 0 c_locale "$PRESSOR" create -q u.kwb -C utf8 .
expect_status 0 c_locale "$PRESSOR" list u.kwb
grep -q " caf$e_utf8\$" out.txt && grep -q " $shade_utf8.txt\$" out.txt || fail "list in C: $(cat out.txt)"

# Names not valid in the locale's character set are named so.
expect_status 3 c_locale "$PRESSOR" create c.kwb -C latin "iso$e_latin1.txt"
grep -qF 'Cannot store "iso\xE9.txt": the name is not valid UTF-8 (the locale'"'"'s character set) at byte \xE9' err.txt ||
  fail "a Latin-1 name in C: $(cat err.txt)"
expect_status 1 c_locale "$PRESSOR" list u.kwb "caf$e_latin1"
grep -qF 'Name "caf\xE9" is not valid UTF-8 (the locale'"'"'s character set) at byte \xE9' err.txt ||
  fail "a Latin-1 selection in C: $(cat err.txt)"
# ... and a UTF-8 name under Latin-1 is read as Latin-1 (Ã©), which cp437
# cannot hold.
expect_status 3 latin1 "$PRESSOR" create c.kwb -C utf8 "caf$e_utf8"
grep -qF 'the name has a character that cp437 cannot hold' err.txt || fail "UTF-8 under Latin-1: $(cat err.txt)"

# An entry whose name Latin-1 cannot hold: shown with "?", not written.
expect_status 0 latin1 "$PRESSOR" list u.kwb
grep -q ' ?.txt$' out.txt || fail "list of a character Latin-1 lacks: $(cat out.txt)"
expect_status 1 latin1 "$PRESSOR" extract -q -C l-out u.kwb
grep -qF '?.txt: the name has a character that ISO-8859-1 (the locale'"'"'s character set) cannot hold' err.txt ||
  fail "extract of a character Latin-1 lacks: $(cat err.txt)"
[[ $(ls l-out) == "caf$e_latin1" ]] || fail "extract under Latin-1 wrote: $(ls l-out | od -c)"
echo OK
