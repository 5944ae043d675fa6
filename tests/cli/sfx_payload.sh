#!/usr/bin/env bash
# sfx: stub, separator 0, eight texts, archive, trailer. The payload reads
# back with the same texts and archive for stubs of many sizes up to the
# trailer's limit; a larger stub and unfit texts are refused.
source "$(dirname "$0")/lib/common.sh"
umask 022
size() { stat -c %s "$1"; }

mkdir -p tree/docs
seq 1 30000 > tree/docs/manual.txt
echo hello > tree/readme.txt
"$PRESSOR" create -q a.kwb -C tree .

default_texts='text 1: Can&cel
text 2: ZuzAzuro will prepare the temporary files needed for installation.
text 3: &Skip
text 4: Starting Setup.
text 5: Error while decompressing temporary files for installation. Drive C: full? Try to remove all files in C:\temp!
text 6: One moment please...
text 7: This file is in use by another application or by the system and cannot be replaced automatically:
text 8: ZuzAzuro'

for n in 0 1 9 10 11 4097 200000 327679; do
  head -c $n /dev/urandom > stub
  "$PRESSOR" sfx -q --force -o s.exe --stub stub a.kwb
  [[ $(stat -c %a s.exe) == 755 ]] || fail "stub $n: mode $(stat -c %a s.exe)"
  start=$((n + 1 + 336))   # the default texts take 336 bytes with their lengths
  length=$(size a.kwb)
  total=$((start + length + 4))
  [[ $(size s.exe) == "$total" ]] || fail "stub $n: size $(size s.exe)"
  cmp -s -n $n stub s.exe || fail "stub $n: the stub is not carried unchanged"
  [[ $(tail -c +$((n + 1)) s.exe | head -c 1 | od -An -tu1 | tr -d ' ') == 0 ]] || fail "stub $n: separator"
  q=$((n / 10))
  trailer=$(printf '%02x%02x%02x4c' $((q & 255)) $((q >> 8)) $((n % 10)))
  [[ $(tail -c 4 s.exe | od -An -tx1 | tr -d ' \n') == "$trailer" ]] || fail "stub $n: trailer"
  [[ $("$PRESSOR" payload s.exe) == "$default_texts"$'\n'"archive: $start..$((total - 4)) ($length bytes) of $total" ]] \
    || fail "stub $n: payload $("$PRESSOR" payload s.exe)"
  tail -c +$((start + 1)) s.exe | head -c "$length" | cmp -s - a.kwb || fail "stub $n: archive span"
  diff <("$PRESSOR" list a.kwb | tail -n +2) <("$PRESSOR" list s.exe | tail -n +2) \
    || fail "stub $n: list differs"
  "$PRESSOR" list s.exe | head -1 | grep -q '(launcher payload)' || fail "stub $n: not a launcher"
  "$PRESSOR" test -q s.exe || fail "stub $n: test"
done

# One byte more than the trailer can reach.
head -c 327680 /dev/zero > stub
echo older > s.exe
expect_failure 'pressor: The stub "stub" is 327,680 bytes; the trailer reaches a payload at offset 327,679 at most' \
  "$PRESSOR" sfx -q --force -o s.exe --stub stub a.kwb
[[ $(cat s.exe) == older ]] || fail "the refused stub touched the output"

# Texts from a UTF-8 file, converted to cp1252: CR LF and an empty line are
# fine, and 255 characters fit when they are 255 bytes in cp1252.
head -c 5000 /dev/urandom > stub
e255=$(printf 'é%.0s' {1..255})
printf 'Abbre&chen\r\nLa tâche “prépare” les fichiers.\n\n€ 5\nDébut.\n%s\nUn moment...\nZuzAzuro\n' "$e255" > texts.txt
"$PRESSOR" sfx -q --force -o t.exe --stub stub --texts texts.txt a.kwb
[[ $("$PRESSOR" payload t.exe | head -8) == "text 1: Abbre&chen
text 2: La tâche “prépare” les fichiers.
text 3: 
text 4: € 5
text 5: Début.
text 6: $e255
text 7: Un moment...
text 8: ZuzAzuro" ]] || fail "texts: $("$PRESSOR" payload t.exe)"
# An empty text, then "€ 5" with "€" one byte (0x80), then "Début." with "é" 0xE9.
[[ $(tail -c +$((5000 + 1 + 1)) t.exe | head -c 80 | od -An -tx1 | tr -d ' \n') == *00038020350644e9* ]] \
  || fail "texts: cp1252 bytes"

printf '1\n2\n3\n4\n5\n6\n7\n' > seven.txt
# The wrong number of texts is a usage error.
expect_status 2 "$PRESSOR" sfx -q --force -o u.exe --stub stub --texts seven.txt a.kwb
[[ $(head -1 err.txt) == 'pressor: "seven.txt" has 7 lines; a launcher takes exactly 8 texts' ]] ||
  fail "seven texts: $(cat err.txt)"
printf '1\n2\n%s\n4\n5\n6\n7\n8\n' "${e255}x" > long.txt
expect_failure 'pressor: long.txt line 3 is 256 bytes in cp1252; at most 255 fit' \
  "$PRESSOR" sfx -q --force -o u.exe --stub stub --texts long.txt a.kwb
printf '1\n日本\n3\n4\n5\n6\n7\n8\n' > cjk.txt
expect_failure 'pressor: cjk.txt line 2: a character has no place in cp1252 (or the line is not UTF-8)' \
  "$PRESSOR" sfx -q --force -o u.exe --stub stub --texts cjk.txt a.kwb
[[ ! -e u.exe ]] || fail "a refused run left u.exe"

# Paths instead of an archive: made with create's options on the way.
"$PRESSOR" sfx -q --force -o p.exe --stub stub -m LZH -k 55 -j 2 -C tree .
"$PRESSOR" list p.exe | grep -q 'method LZH, total 168,900 bytes, locked' || fail "paths: $("$PRESSOR" list p.exe)"
"$PRESSOR" extract -q -k 55 -C out p.exe
diff -r tree out || fail "paths: extracted files differ"
# A launcher given as the archive carries its archive again.
head -c 777 /dev/urandom > stub2
"$PRESSOR" sfx -q --force -o again.exe --stub stub2 p.exe
diff <("$PRESSOR" list p.exe | tail -n +2) <("$PRESSOR" list again.exe | tail -n +2) || fail "again"

# The default stub lies beside pressor.
for candidate in pressor-launcher pressor-launcher-stub; do
  stub_path=$(dirname "$PRESSOR")/$candidate
  if [[ -f $stub_path && $(size "$stub_path") -gt 327679 ]]; then  # a sanitizer build
    expect_failure "pressor: The stub \"$stub_path\" is $(size "$stub_path" | sed -E ':a;s/([0-9])([0-9]{3})($|,)/\1,\2\3/;ta') bytes; the trailer reaches a payload at offset 327,679 at most" \
      "$PRESSOR" sfx -q --force -o d.exe a.kwb
    break
  elif [[ -f $stub_path ]]; then
    "$PRESSOR" sfx -q --force -o d.exe a.kwb
    cmp -s -n "$(size "$stub_path")" "$stub_path" d.exe || fail "default stub"
    "$PRESSOR" test -q d.exe || fail "default stub: test"
    break
  fi
done
echo OK
