#!/usr/bin/env bash
# The format check on a small tree: a file formatted by the project's rules passes, a planted misformatted line
# fails it with the file and line named, and build folders are not read.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
check="$here/scripts/check-format"
failures=0
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp "$here/.clang-format" "$root/"
mkdir -p "$root/Hearthcore/Core" "$root/build/debug"
printf 'int add(int a, int b) {\n    return a + b;\n}\n' > "$root/Hearthcore/Core/Add.cpp"
printf 'int  ugly( ) {return 1;}\n' > "$root/build/debug/generated.cpp"

out=$("$check" "$root" 2>&1); rc=$?
if [ $rc -ne 0 ] || ! grep -q "format: ok" <<<"$out"; then
  echo "FAILED: a formatted tree (and a misformatted build folder) passes (exit $rc)"; echo "$out"; failures=$((failures + 1))
else echo "ok: a formatted tree passes"; fi

printf 'int sub(int a, int b) {\n    return a - b;\n}\nint   mul(int a,int b){ return a*b; }\n' > "$root/Hearthcore/Core/Sub.cpp"
out=$("$check" "$root" 2>&1); rc=$?
if [ $rc -eq 0 ] || ! grep -q "Hearthcore/Core/Sub.cpp:4:.*not formatted" <<<"$out" || grep -q "Add.cpp" <<<"$out"; then
  echo "FAILED: a planted misformatted line fails the check, named by file and line (exit $rc)"; echo "$out"; failures=$((failures + 1))
else echo "ok: a planted misformatted line fails the check"; fi

exit $((failures > 0))
