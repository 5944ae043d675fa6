#!/usr/bin/env bash
# A folder swapped for a symbolic link at each step of writing an entry (the
# test builds' PRESSOR_TEST_SWAP), for every writer of entries: extract,
# extract --overwrite over existing files, scan --extract, an installer's
# --extract, the launcher expanding into C:\temp, and extract on threads
# (-j 4, which makes and names files ahead, so only the safety of the
# outcome is checked there, not which entries met the swap). Nothing may reach the
# link's target; the entry that met the link fails, naming it (a file named
# before the swap is found in the moved folder); the run's status says so;
# and the launcher starts no setup program after a failed expansion. As
# root the whole table runs again as an ordinary user.
source "$(dirname "$0")/lib/common.sh"
: "${PRESSOR_SWAP:?pressor built with the swapping fault point}"
: "${PRESSOR_SWAP_STUB:?the terminal launcher stub built with the swapping fault point}"

steps=(looked-up folder-made folder-open file-made before-naming)
users=(extract overwrite scan installer launcher threads)

# Each file holds its own name, so that one in the wrong place shows. Two
# files in sub/deep: a swap at the lookup of the second comes after the
# first was named.
entries=(sub/f2.txt sub/deep/f1.txt sub/deep/f3.txt top.txt)
mkdir -p tree/sub/deep
for p in "${entries[@]}"; do echo "data of $p" > "tree/$p"; done
printf '#!/bin/sh\necho "ran $0" >> "$SWAP_SETUP_RECORD"\n' > tree/qor_s32.exe
chmod 0755 tree/qor_s32.exe
"$PRESSOR" create -q -C tree a.kwb "${entries[@]}"
"$PRESSOR" create -q -C tree inst.kwb qor_s32.exe "${entries[@]}"
head -c 4099 /dev/zero > before.bin
offset=$(stat -c %s before.bin)
cat before.bin a.kwb before.bin > big.bin

# The installer, on the swapping stub, with a text of its own for a failed
# expansion. --force: it carries folders, which the launcher does not make;
# the launcher's cases make them in C:\temp beforehand.
text_failed="The swap test's expansion failed."
printf '%s\n' 'Can&cel' 'ZuzAzuro will prepare the temporary files needed for installation.' \
  '&Skip' 'Starting Setup.' "$text_failed" 'One moment please...' \
  'This file is in use and cannot be replaced:' 'ZuzAzuro' > texts.txt
# A sanitizer build's stubs are too large to carry a payload: the installer
# and the launcher are left to the other builds.
if stub_carries_payload "$PRESSOR_SWAP_STUB"; then
  "$PRESSOR" sfx -q --force --stub "$PRESSOR_SWAP_STUB" --texts texts.txt -o inst inst.kwb
else
  echo "*** SKIPPED the installer and the launcher: no swapping stub small enough to carry a payload ($PRESSOR_SWAP_STUB) ***" >&2
  users=(extract overwrite scan threads)
fi

# What each writer is: target (the folder it writes into, below the case's
# folder), prefix (where the archive's names begin below the target), names
# (the entries to look for), stops (its first failure ends the run) and
# reports (it names each failed entry).
describe_extract() { target=out prefix='' names=("${entries[@]}") stops=no reports=yes; }
describe_overwrite() { describe_extract; }
describe_threads() { describe_extract; }
describe_scan() { target=hits prefix="big.bin@$offset/" names=("${entries[@]}") stops=no reports=yes; }
describe_installer() { target=dir prefix='' names=(qor_s32.exe "${entries[@]}") stops=yes reports=yes; }
# The setup program is deleted with the temporary files: it is checked by
# what it records.
describe_launcher() { target=c/temp prefix='' names=("${entries[@]}") stops=yes reports=no; }

# Each writer run in the case's folder (the current one) with $swap set;
# old/ holds what was there before the run, where anything was. One job:
# which entries meet the swap follows from the order of the steps.
run_extract() {
  run_status env PRESSOR_TEST_SWAP="$swap" "$PRESSOR_SWAP" -q extract -j 1 -C out "$work/a.kwb"
}
run_threads() {
  run_status env PRESSOR_TEST_SWAP="$swap" "$PRESSOR_SWAP" -q extract -j 4 -C out "$work/a.kwb"
}
run_overwrite() {
  mkdir -p out/sub old/sub
  for p in top.txt sub/f2.txt; do
    echo "old $p" > "out/$p"
    cp "out/$p" "old/$p"
  done
  run_status env PRESSOR_TEST_SWAP="$swap" "$PRESSOR_SWAP" -q extract -j 1 --overwrite -C out \
    "$work/a.kwb"
}
run_scan() {
  run_status env PRESSOR_TEST_SWAP="$swap" "$PRESSOR_SWAP" -q scan --extract hits "$work/big.bin"
}
run_installer() {
  run_status env PRESSOR_TEST_SWAP="$swap" "$work/inst" --extract "$PWD/dir"
}
# No display: the terminal, started with Enter; the end of the input then
# answers the message box.
run_launcher() {
  mkdir -p c
  mkdir -m 0700 c/temp
  mkdir -p c/temp/sub/deep
  run_status env -u DISPLAY -u PRESSOR_WINVER PRESSOR_DRIVE_C="$PWD/c" \
    SWAP_SETUP_RECORD="$PWD/setup-ran" PRESSOR_TEST_SWAP="$swap" "$work/inst" <<< ""
}

# check_case USER STEP FOLDER: after run_USER with FOLDER swapped at STEP.
# The swap comes at STEP of one entry (the first below the path the swap
# names): the entries below FOLDER before it were named before the swap and
# lie in the moved folder; it and those after it below FOLDER fail, naming
# the link, or (the launcher, which names nothing) are not there. Every
# other entry is complete in its place, and after a failure a writer that
# stops leaves the rest unwritten.
check_case() {
  local user=$1 step=$2 folder=$3
  local label="$running_as, $user with $folder swapped at $step"
  local fired=no about=
  about=$(sed -n 's/^swapped .* for a link at .* of //p' err.txt)
  [[ -z $about ]] || fired=yes
  ! grep -q '^PRESSOR_TEST_SWAP' err.txt || fail "$label: the swap itself failed: $(cat err.txt)"
  # The launcher makes no folders: it never reaches folder-made.
  [[ $fired == yes || ($user == launcher && $step == folder-made) ]] ||
    fail "$label: the swap never happened: $(cat err.txt)"
  local leaked
  leaked=$(find outside -mindepth 1)
  [[ -z $leaked ]] || fail "$label: written through the link: $leaked"

  local -A places=()
  local failed=0 past=no stopped=no p rel where stored outcome want
  for p in "${names[@]}"; do
    rel=$prefix$p
    where=$target/$rel
    [[ $fired == no || $rel != "$folder"/* ]] || where=$target/$folder.moved/${rel#"$folder"/}
    places[$where]=1
    stored=${p//\//\\}
    [[ $fired == no || ($rel != "$about" && $rel != "$about"/*) ]] || past=yes
    if [[ $reports == yes && -n $(grep -F -- "$stored" err.txt |
      grep -F "\"$folder\" on its way is a symbolic link") ]]; then
      outcome=failed
    elif [[ -f $where ]] && cmp -s "$where" "$work/tree/$p"; then
      outcome=complete
    elif [[ ! -e $where ]] || cmp -s "$where" "old/$rel"; then
      outcome=absent # nothing, or what was there before, untouched
    else
      fail "$label: $where holds neither $stored nor what was there: $(cat "$where")"
    fi
    if [[ $stopped == yes ]]; then
      want=absent
    elif [[ $past == yes && $rel == "$folder"/* ]]; then
      want=$([[ $reports == yes ]] && echo failed || echo absent)
      [[ $stops == no ]] || stopped=yes
    else
      want=complete
    fi
    [[ $outcome == "$want" ]] || fail "$label: $stored is $outcome at $where, not $want" \
      "(the swap came at $step of ${about:-nothing}); status $status: $(cat err.txt)" \
      "$(find "$target")"
    [[ $outcome != failed ]] || failed=$((failed + 1))
  done
  # No other file: no hidden or half-written one, none beside its place.
  local f
  while IFS= read -r -d '' f; do
    [[ -n ${places[$f]:-} ]] || fail "$label: $f was left: $(find "$target")"
  done < <(find "$target" -type f -print0)

  if [[ $fired == yes ]]; then
    [[ $status == 1 ]] || fail "$label: exit status $status, not 1, after the swap: $(cat err.txt)"
    [[ $reports == no || $failed -gt 0 ]] ||
      fail "$label: no entry failed naming the link \"$folder\": $(cat err.txt)"
  else
    [[ $status == 0 ]] || fail "$label: without a swap the run failed: status $status: $(cat err.txt)"
  fi
  if [[ $user == launcher ]]; then
    if [[ $fired == yes ]]; then
      grep -qF "(!) $text_failed" out.txt || fail "$label: no message of the failed expansion: $(cat out.txt)"
      [[ ! -e setup-ran ]] || fail "$label: the setup program ran after a failed expansion"
    else
      [[ $(cat setup-ran 2> /dev/null) == "ran "*qor_s32.exe ]] ||
        fail "$label: the setup program did not run: $(cat out.txt)"
    fi
  fi
}

# check_threads STEP FOLDER: after run_threads. Nothing reached the link's
# target; every file below the target is an entry, complete, in its place
# or (named before the swap) in the moved folder; an entry that is in
# neither failed naming the link; the status says whether the swap came.
check_threads() {
  local step=$1 folder=$2 label="$running_as, extract -j 4 with $2 swapped at $1"
  local fired=no p rel where
  ! grep -q '^swapped .* for a link at ' err.txt || fired=yes
  local leaked
  leaked=$(find outside -mindepth 1)
  [[ -z $leaked ]] || fail "$label: written through the link: $leaked"
  local -A places=()
  for p in "${entries[@]}"; do
    places[out/$p]=1
    rel=$p
    [[ $rel != "$folder"/* ]] || places[out/$folder.moved/${rel#"$folder"/}]=1
    local found=no
    for where in "out/$p" "out/$folder.moved/${rel#"$folder"/}"; do
      [[ -f $where ]] || continue
      cmp -s "$where" "$work/tree/$p" || fail "$label: $where is not ${p//\//\\}"
      found=yes
    done
    [[ $found == yes ]] || grep -F -- "${p//\//\\}" err.txt | grep -qF "\"$folder\" on its way is a symbolic link" ||
      fail "$label: $p is nowhere and did not fail naming the link: $(cat err.txt)"
  done
  local f
  while IFS= read -r -d '' f; do
    [[ -n ${places[$f]:-} ]] || fail "$label: $f was left: $(find out)"
  done < <(find out -type f -print0 2> /dev/null)
  if [[ $fired == yes ]]; then
    [[ $status == 1 ]] || fail "$label: exit status $status, not 1, after the swap: $(cat err.txt)"
  else
    [[ $status == 0 ]] || fail "$label: without a swap the run failed: status $status: $(cat err.txt)"
  fi
}

n=0
for user in "${users[@]}"; do
  "describe_$user"
  folders=("${prefix}sub" "${prefix}sub/deep")
  [[ -z $prefix ]] || folders+=("${prefix%/}") # the hit's own folder too
  for step in "${steps[@]}"; do
    for folder in "${folders[@]}"; do
      n=$((n + 1))
      mkdir -p "$work/case$n/outside"
      cd "$work/case$n"
      swap="$step $folder $PWD/outside"
      "run_$user"
      if [[ $user == threads ]]; then
        check_threads "$step" "$folder"
      else
        check_case "$user" "$step" "$folder"
      fi
      cd "$work"
    done
  done
done

again_as_ordinary_user
