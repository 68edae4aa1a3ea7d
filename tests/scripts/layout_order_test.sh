#!/usr/bin/env bash
# The helper's code layout tools on a small program: the recorder writes each instrumented function once, in the
# order of first calls (from any thread), and nothing for a function never called or for a process of another
# name; the list keeps only the functions the build without instrumentation has of its own (one inlined there is
# dropped), each followed by that build's clones and thunks of it; the script built from it puts the called
# functions first in the program's text, in that order, and the program laid out by it gives the same output.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

cat >"$work/program.c" <<'PROGRAM'
#include <pthread.h>
#include <stdio.h>
#include <string.h>
__attribute__((noinline)) int never_called(int x) { return x * 7; }
#ifdef PLAIN
#define THREAD_BODY static inline __attribute__((always_inline))
#else
#define THREAD_BODY static __attribute__((noinline))
#endif
THREAD_BODY int from_thread(int x) { return x + 3; }
__attribute__((noinline)) int called_second(int x) { return x * 2; }
__attribute__((noinline)) int called_first(int x) { return called_second(x) + 1; }
__attribute__((noinline)) int called_last(int x) { return x - 1; }
static void *worker(void *out) { *(int *)out = from_thread(4); return NULL; }
/* A member function by its assembler name; the build without instrumentation also has a thunk of it and a clone
 * of called_second, as the optimiser makes them. */
__attribute__((noinline)) int member(void) __asm__("_ZN4demo5valueEv");
int member(void) { return 5; }
#ifdef PLAIN
__attribute__((noinline, used)) int member_thunk(void) __asm__("_ZThn8_N4demo5valueEv");
int member_thunk(void) { return member(); }
__attribute__((noinline, used)) int second_clone(void) __asm__("called_second.constprop.0");
int second_clone(void) { return 2; }
#endif
int main(int argc, char **argv) {
    int value = called_first(argc), threaded = 0;
    for (int i = 0; i < 3; ++i) value += called_second(i);
    pthread_t thread;
    pthread_create(&thread, NULL, worker, &threaded);
    pthread_join(thread, NULL);
    value = called_last(value + threaded) + member();
    if (argc > 5 && strcmp(argv[1], "x") == 0) value = never_called(value);
    printf("%d\n", value);
    return 0;
}
PROGRAM
mkdir -p "$work/profile" "$work/calls" "$work/other"
cc -O1 -finstrument-functions -ffunction-sections -pthread "$work/program.c" -o "$work/profile/QuenlockHelper"
cc -O2 -shared -fPIC "$root/scripts/layout/first_calls.c" -o "$work/first_calls.so"
run() {  # run <calls folder> <program>: the program with the recorder preloaded, for processes named QuenlockHelper
  QL_LAYOUT_EXE=QuenlockHelper QL_LAYOUT_DIR="$1" LD_PRELOAD="$work/first_calls.so" "$2"
}
expected=$(run "$work/calls" "$work/profile/QuenlockHelper")
cp "$work/profile/QuenlockHelper" "$work/other/OtherProgram"
run "$work/other" "$work/other/OtherProgram" >/dev/null
check "a process of another name records nothing" test -z "$(ls "$work/other" | grep -v OtherProgram)"

python3 "$root/scripts/layout/order_from_calls.py" "$work/calls" "$work/profile" "$work/all.ld" >/dev/null
mkdir -p "$work/plain"
cc -O1 -ffunction-sections -pthread -DPLAIN "$work/program.c" -o "$work/plain/QuenlockHelper"
python3 "$root/scripts/layout/order_from_calls.py" "$work/calls" "$work/profile" "$work/order.ld" "$work/plain" \
  >/dev/null
listed() { sed -n 's/^ *\*(\.text\.\(.*\))$/\1/p' "$1" | tr '\n' ' '; }
check "the called functions, each once, in the order of first calls" \
  test "$(listed "$work/all.ld")" = "main called_first called_second worker from_thread called_last _ZN4demo5valueEv "
check "only the functions of the build without instrumentation, with their clones and thunks" \
  test "$(listed "$work/order.ld")" = "main called_first called_second called_second.constprop.0 worker called_last _ZN4demo5valueEv _ZThn8_N4demo5valueEv "
check "the script adds one section before the default text" grep -q '^INSERT BEFORE \.text;$' "$work/order.ld"

cc -O1 -ffunction-sections -pthread -DPLAIN "$work/program.c" -o "$work/laid-out" -Wl,-T,"$work/order.ld"
check "the laid-out program gives the same output" test "$("$work/laid-out")" = "$expected"
placed=$(nm -n "$work/laid-out" | awk '$2 ~ /^[tT]$/ {print $3}' |
  grep -E '^(main|called_first|called_second|worker|from_thread|called_last|never_called)$' | tr '\n' ' ')
check "the called functions come first in the text, in that order" \
  test "$placed" = "main called_first called_second worker called_last never_called "

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
