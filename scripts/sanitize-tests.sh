#!/usr/bin/env bash
# Builds the unit and display tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# the fuzz build (build-fuzz/ or $ORBIQUA_FUZZ_BUILD_DIR; this script turns its tests on, so
# that its libraries serve both) and runs them there: every unit test, then the
# display tests labelled "sanitize" (tests/sanitize_tests.cmake), each on a private Xvfb display.
# SANITIZE_DISPLAY=all runs the whole display suite instead (about three times as long).
#
# A sanitizer report fails the run even where the test passed, or where it came from a
# program a test started: every report goes to a file in a folder that is read at the end.
# The suppressions (fuzz/*.supp, each with its reason) cover only libraries the project calls.
#
# The display tests need the built content: it is taken from the main build (build/ or
# $ORBIQUA_BUILD_DIR, where scripts/test.sh ran content/build-content.sh), and the fuzz build
# packs its own archives from it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBIQUA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
main="${ORBIQUA_BUILD_DIR:-$root/build}"
display="${SANITIZE_DISPLAY:-sanitize}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Paths relative to the checkout, so that another clone of the same sources hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

if [ -f "$main/content/set" ]; then
  mkdir -p "$build/content"
  rm -rf "$build/content/Resources" "$build/content/Programs"
  cp -a "$main/content/Resources" "$main/content/Programs" "$main/content/set" "$build/content/"
else
  echo "sanitize: no built content in $main/content; the tests of the real scene are skipped"
fi

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORBIQUA_FUZZ=ON -DORBIQUA_TESTS=ON -DORBIQUA_BENCH=ON
elif ! grep -qx 'ORBIQUA_TESTS:BOOL=ON' "$build/CMakeCache.txt" \
     || ! grep -qx 'ORBIQUA_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  # A fuzz build configured without the tests (or without the ephemeris program a unit test runs).
  cmake -S "$root" -B "$build" -DORBIQUA_TESTS=ON -DORBIQUA_BENCH=ON
fi
# Only what the run needs: the unit test programs, the display test programs of the
# "sanitize" subset and the programs and tools they run (tests/sanitize_tests.cmake).
if [ "$display" = all ]; then targets=(orbiqua_all_tests); else targets=(orbiqua_sanitize_tests orbiqua-ephemeris); fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" orbiqua_resources

cd "$build"
# The same scratch environment as scripts/test.sh: the tests stay away from the user's own
# settings, log and named objects.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ORBIQUA_AUDIO_DEVICE=null
unset DISPLAY
# GTK's accessibility bridge, started with the first GTK window, leaks the strings of its
# set-up when no accessibility bus answers (none does on Xvfb): the front end runs without it.
export NO_AT_BRIDGE=1

reports="$scratch/reports"
mkdir -p "$reports"
supp="$root/fuzz"
# One report file per process (<name>.<pid>). The engine's image codec hands out pixels from
# malloc that the engine's Image frees with delete[]; that pairing is the engine's own.
export ASAN_OPTIONS="log_path=$reports/report:alloc_dealloc_mismatch=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/report:suppressions=$supp/ubsan-scene-root.supp:print_stacktrace=1"

failed=0
ctest --output-on-failure -j "$(nproc)" -L unit --timeout 600 || failed=1
if [ "$display" = all ]; then label=display; else label=sanitize; fi
# Each display test runs on a display of its own (scripts/display-test.sh); one at a time,
# since a renderer under the sanitizers takes several times its usual memory.
ctest --output-on-failure -j 1 -L "$label" --timeout 600 --no-tests=ignore || failed=1

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  echo "sanitize: ${#found[@]} sanitizer report(s):"
  for f in "${found[@]}"; do
    echo "---- $(basename "$f")"
    head -n 80 "$f"
  done
  failed=1
fi
exit $failed
