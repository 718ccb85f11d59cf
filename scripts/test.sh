#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit tests, then the display
# tests, each on a private Xvfb display of its own (scripts/display-test.sh), side by side.
# Fails when a test fails, and when the run leaves anything behind: files in the temporary
# folder, processes (X servers among them) or the sockets of its X displays.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBIQUA_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# The default content set (downloads once into the cache), packed into the archives, for
# the end-to-end test of the built content.
"$root/content/build-content.sh"
"$root/scripts/build.sh"
cd "$build"
jobs="$(nproc)"
# Keep the tests away from the user's own settings, log and named objects, and their
# temporary files in a folder of this run, where what a test leaves behind shows.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/orbiqua-test-run-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run"
export TMPDIR="$scratch/tmp" ORBIQUA_TEST_DISPLAYS="$scratch/displays"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$ORBIQUA_TEST_DISPLAYS"
chmod 700 "$XDG_RUNTIME_DIR"
export ORBIQUA_AUDIO_DEVICE=null
unset DISPLAY
# Every process of this run carries this mark: one still running after the tests is a leftover.
export ORBIQUA_TEST_RUN="$scratch"
# The display tests whose suites share one probe run read it from here after the first.
export ORBIQUA_PROBE_RUNS="$scratch/probe-runs"
# The display tests draw with llvmpipe, which starts a drawing thread per core in every
# process; side by side, one test per core, two threads each keep the cores busy without
# crowding them (the pictures do not depend on the number).
export LP_NUM_THREADS="${LP_NUM_THREADS:-2}"

failed=0
ctest --output-on-failure -j "$jobs" -L unit --timeout 300 || failed=1
ctest --output-on-failure -j "$jobs" -L display --timeout 300 --no-tests=ignore || failed=1

# What the run left behind: files in its temporary folder, processes that carry its mark
# and the sockets of its displays that no server serves any more. Servers and programs that
# end with their test may still be going for a moment: the check waits for them (bounded).
marked() {
  # The processes of this run but this script (grep itself runs without the mark).
  local found
  for found in $(env -u ORBIQUA_TEST_RUN grep -l -z -x -F "ORBIQUA_TEST_RUN=$scratch" /proc/[0-9]*/environ 2>/dev/null); do
    found="${found#/proc/}" found="${found%/environ}"
    [ "$found" = "$$" ] || echo "$found"
  done
}
stale_sockets() {
  local record number
  for record in "$ORBIQUA_TEST_DISPLAYS"/*.*; do
    [ -e "$record" ] || continue
    record="${record##*/}" number="${record%%.*}"
    [ -S "/tmp/.X11-unix/X$number" ] || continue
    # Served: a listening socket of that name (another server may have the number now).
    awk -v path="/tmp/.X11-unix/X$number" '$4 == "00010000" && $8 == path { served = 1 } END { exit !served }' \
      /proc/net/unix || echo "/tmp/.X11-unix/X$number"
  done
}
leftovers() {
  left=()
  local entry pid
  for entry in "$TMPDIR"/* "$TMPDIR"/.[!.]*; do
    [ -e "$entry" ] && left+=("${entry#"$TMPDIR/"} (in the temporary folder)")
  done
  for pid in $(marked); do
    left+=("process $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | cut -c1-200)")
  done
  for entry in $(stale_sockets); do
    left+=("$entry (the socket of a display of the run)")
  done
}
for _ in $(seq 1 50); do
  leftovers
  [ ${#left[@]} -eq 0 ] && break
  sleep 0.2
done
if [ ${#left[@]} -gt 0 ]; then
  echo "test: the run left ${#left[@]} thing(s) behind:"
  printf '  %s\n' "${left[@]}"
  failed=1
  # Cleared, so that the next run starts clean.
  for pid in $(marked); do kill -KILL "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 50); do
    [ -z "$(marked)" ] && break
    sleep 0.1
  done
  for entry in $(stale_sockets); do rm -f "$entry"; done
fi
exit $failed
