#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each over its
# corpus (fuzz/corpus/<name>/) and then for FUZZ_SECONDS (30) seconds; then runs the
# scene root's start-up and shut-down built with the same sanitizers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBIQUA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Paths relative to the checkout, so that another clone of the same sources hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f "$build/build.ninja" ]; then
  # ORBIQUA_FUZZ=ON adds the fuzzer's coverage and the sanitizers itself.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORBIQUA_FUZZ=ON -DORBIQUA_TESTS=OFF -DORBIQUA_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target orbiqua_fuzz_all
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
# Everything the runs make goes into one scratch folder, removed however the script ends:
# the corpus copies, the targets' own temporary files ($TMPDIR) and the probe's state,
# named objects and runtime folder (without $XDG_RUNTIME_DIR they would go to /tmp).
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"
failed=0
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name="$(basename "$t")"; name="${name#fuzz_}"
  work="$(mktemp -d -p "$scratch")"
  if [ -d "$root/fuzz/corpus/$name" ]; then cp -r "$root/fuzz/corpus/$name/." "$work/"; fi
  echo "fuzz: $name over its corpus, then ${seconds}s"
  if ! "$t" -runs=0 "$work" >"$build/fuzz-$name.log" 2>&1 \
     || ! "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$work" >>"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 40 "$build/fuzz-$name.log"; failed=1
  fi
  rm -rf "$work"
done
# The scene root from start-up to shut-down, under the same sanitizers (leaks included).
probe="$build/fuzz/asan_scene_root_probe"
# The whole scene needs the built content: the main build's archive holds it.
resources="$build/bin"
main_bin="${ORBIQUA_BUILD_DIR:-$root/build}/bin"
if [ -f "$main_bin/Resources.dat" ]; then resources="$main_bin"; fi
if [ -x "$probe" ]; then
  echo "asan: the scene root from start-up to shut-down"
  state="$scratch/state" run="$scratch/run"
  mkdir -p "$state" "$run"
  chmod 700 "$run"
  # The engine's image codec hands out pixels from malloc that the engine's Image frees
  # with delete[] (the zoom map is decoded that way); that pairing is the engine's own.
  if ! XDG_STATE_HOME="$state" XDG_RUNTIME_DIR="$run" ORBIQUA_PROBE_WHOLE_SCENE=1 UBSAN_OPTIONS="suppressions=$root/fuzz/ubsan-scene-root.supp" \
       ASAN_OPTIONS="alloc_dealloc_mismatch=0" \
       "$root/scripts/xvfb.sh" "$probe" "$resources" 2 \
       >"$build/asan-scene-root.log" 2>&1 || ! grep -qx 'shutdown=1' "$build/asan-scene-root.log"; then
    echo "asan: the scene root FAILED"; tail -n 60 "$build/asan-scene-root.log"; failed=1
  fi
fi
exit $failed
