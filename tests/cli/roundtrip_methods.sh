#!/usr/bin/env bash
# create -> list / test / extract for every method, with and without a key:
# the files come back byte for byte with their dates and read-only bits,
# incompressible files are stored, and locked entries need the key.
source "$(dirname "$0")/lib/common.sh"

mkdir -p tree/docs/deep tree/empty-folder
seq 1 40000 > tree/docs/manual.txt
head -c 300000 /dev/zero | tr '\0' x > tree/docs/deep/runs.txt
head -c 200000 /dev/urandom > tree/noise.bin
: > tree/empty.txt
printf 'read only\n' > tree/ro.txt && chmod 444 tree/ro.txt
printf 'caf\xc3\xa9\n' > "tree/café.txt"
touch -d "2001-02-03 04:05:06" tree/docs/manual.txt
touch -d "1999-12-31 23:59:58" tree/ro.txt

for method in NON RLE LZH LH5; do
  for key in "" 123 -7; do
    case=$method${key:+ key $key}
    rm -rf out a.kwb
    keyArgs=()
    [[ -n $key ]] && keyArgs=(-k "$key")
    "$PRESSOR" create -q -m "$method" "${keyArgs[@]}" -C tree a.kwb . || fail "$case: create"
    listing=$("$PRESSOR" list a.kwb) || fail "$case: list"
    grep -q "method $method," <<<"$listing" || fail "$case: header method"
    # The noise never shrinks and the empty file has nothing to code.
    grep -E ' NON +[0-9-]+ [0-9:]+ +----a +-  +noise.bin$' <<<"$listing" >/dev/null \
      || fail "$case: noise.bin not stored: $listing"
    grep -q ' caf'$'\xc3\xa9''.txt$' <<<"$listing" || fail "$case: cp437 name"
    if [[ $method != NON ]]; then
      grep -E " $method .* docs\\\\deep\\\\runs.txt$" <<<"$listing" >/dev/null \
        || fail "$case: runs.txt not coded"
      if [[ -n $key ]]; then
        grep -qE " $method .* key +docs\\\\manual.txt$" <<<"$listing" || fail "$case: lock mark"
        if "$PRESSOR" test -q a.kwb > test.out 2>&1; then fail "$case: test without the key passed"; fi
        grep -q "FAILED  docs\\\\manual.txt: File locked -- valid key required" test.out \
          || fail "$case: $(cat test.out)"
      fi
    fi
    [[ $key == 123 ]] && header_lock=locked || header_lock="not locked"
    grep -q "bytes, $header_lock$" <<<"$listing" || fail "$case: header lock: $listing"
    # The key by environment serves as well as -k.
    PRESSOR_KEY=$key "$PRESSOR" test -q a.kwb || fail "$case: test"
    PRESSOR_KEY=$key "$PRESSOR" extract -q -C out a.kwb || fail "$case: extract"
    for f in docs/manual.txt docs/deep/runs.txt noise.bin empty.txt ro.txt café.txt; do
      cmp -s "tree/$f" "out/$f" || fail "$case: $f differs"
    done
    [[ $(stat -c %Y out/docs/manual.txt) == $(stat -c %Y tree/docs/manual.txt) ]] || fail "$case: date"
    [[ $(stat -c %Y out/ro.txt) == $(stat -c %Y tree/ro.txt) ]] || fail "$case: date of ro.txt"
    [[ ! -w out/ro.txt || $(id -u) == 0 ]] || fail "$case: ro.txt writable"
    [[ $(stat -c %a out/ro.txt) == 444 || $(stat -c %a out/ro.txt) == 400 ]] \
      || fail "$case: ro.txt mode $(stat -c %a out/ro.txt)"
    [[ $(stat -c %A out/docs/manual.txt) == -rw* ]] || fail "$case: manual.txt not writable"
    chmod -R u+w out
  done
done
echo OK
