#!/usr/bin/env bash
# The project's one rule for source lists (cmake/QuenlockSources.cmake) on a small tree: a file planted in a new
# subfolder is taken, one in a subfolder with a CMakeLists.txt of its own is not, nor one an exclusion names.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/src/New/Deeper" "$root/src/Own"
touch "$root/src/top.cpp" "$root/src/New/planted.cpp" "$root/src/New/Deeper/deep.cpp" "$root/src/Own/own.cpp" \
      "$root/src/Own/CMakeLists.txt" "$root/src/New/SomeGallery.cpp" "$root/src/shim.c"
cat > "$root/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(rule NONE)
include($here/cmake/QuenlockSources.cmake)
ql_sources(found \${CMAKE_CURRENT_SOURCE_DIR}/src EXCLUDE "Gallery\\\\.cpp\$")
foreach(f IN LISTS found)
  file(RELATIVE_PATH r \${CMAKE_CURRENT_SOURCE_DIR} \${f})
  message(STATUS "source: \${r}")
endforeach()
CMAKE
out=$(cmake -S "$root" -B "$root/build" 2>&1 | sed -n 's/^-- source: //p' | tr '\n' ' ')
want="src/New/Deeper/deep.cpp src/New/planted.cpp src/top.cpp "
if [ "$out" != "$want" ]; then
  echo "FAILED: the sources taken were '$out', not '$want'"; exit 1
fi
echo "ok: a planted subfolder's file is taken; a folder with its own build, an exclusion and C files are not"
