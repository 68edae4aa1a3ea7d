#!/usr/bin/env bash
# The gallery's check on doctored copies of a drawn folder: a picture of another size than its state's, a blank
# one and a missing one each fail it; the untouched copy passes. Usage: check_test.sh GALLERY DRAWN_FOLDER
set -uo pipefail
gallery=$1 drawn=$2
failures=0
expect() {  # expect <pass|fail> <what> <text the output must hold> <setup run in the copy>
  local want=$1 what=$2 text=$3 setup=$4 dir out rc
  dir=$(mktemp -d)
  cp "$drawn"/* "$dir"/
  (cd "$dir" && eval "$setup")
  out=$("$gallery" --check "$dir" 2>&1); rc=$?
  if { [ "$want" = pass ] && [ $rc -ne 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 0 ]; } ||
     ! grep -qF -- "$text" <<<"$out"; then
    echo "FAILED: $what (exit $rc)"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
  rm -rf "$dir"
}
first=$(head -n1 "$drawn/gallery.tsv" | cut -f1)
expect pass "the drawn pictures" "pictures good" true
expect fail "a picture of another size" "$first is " \
  "awk -F'\t' 'BEGIN{OFS=\"\t\"} NR==1{\$2=\$2+1} {print}' gallery.tsv > m && mv m gallery.tsv"
expect fail "a blank picture" "blank.png is blank" \
  "echo iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg== | base64 -d > blank.png && printf 'blank.png\t1\t1\n' >> gallery.tsv"
expect fail "a missing picture" "$first is missing" "rm $first"
expect fail "an empty manifest" "lists no state" ": > gallery.tsv"
exit $((failures > 0))
