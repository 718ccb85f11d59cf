#!/usr/bin/env bash
# What each render-queue group of the scene asks of the GL per frame, as the renderer runs:
# the screensaver ("/s") with the built content on a private Xvfb screen of SIZE (1280x720
# unless given), the sky fixed at one instant and the program's random numbers from a fixed
# seed, so that the camera flies the same path in every run. The renderer keeps the table
# itself while $ORBIQUA_FRAME_BUDGET names its file (engine/diagnostics/frame_budget.h): it
# brackets every render-queue group with GL pipeline-statistics queries and averages the
# counts per frame over the frames after its start-up (the program log's "Content layers
# loaded" line). This script waits for that line, lets SECONDS (60) of frames pass, closes
# the renderer (SIGTERM: it writes the table a last time as it ends) and prints the table:
#   group                one render-queue group (its id), then "total"
#   fragments            fragment-shader invocations per frame (llvmpipe counts them before
#                        the early depth and stencil tests: hidden fragments count too)
#   fragments_per_pixel  the same over the pixels of the frame: the overdraw
#   vertices             vertex-shader invocations per frame
#   primitives           primitives submitted per frame
#   objects              the visible objects of the group (meshes, else materials), most
#                        frequent first
#
#   bench/frame_budget.sh [SIZE] [SECONDS]        e.g.  bench/frame_budget.sh 1920x1080 30
#
# Environment: ORBIQUA_FIXED_TIME, the instant the sky starts from in whole seconds since
# 1970 UTC (1710936000, 2024-03-20 12:00 UTC); ORBIQUA_SEED, the seed of the renderer's random
# numbers (26); ORBIQUA_BUILD_DIR (build). The renderer reads all three of its variables
# itself (services/time/astronomical_time.cpp, engine/base_application.cpp).
# Needs the built renderer and its content (scripts/build.sh, content build).
set -euo pipefail
# Every run's scratch folder lies in this one, which goes however the script ends.
runs="$(mktemp -d)"
trap 'rm -rf "$runs"' EXIT
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBIQUA_BUILD_DIR:-$root/build}"
bin="$build/bin"
export ORBIQUA_FIXED_TIME="${ORBIQUA_FIXED_TIME:-1710936000}"
export ORBIQUA_SEED="${ORBIQUA_SEED:-26}"

# On the display the caller made: runs the renderer and prints its table.
run_one() {
  local size="$1" measure="$2"
  local scratch pid log
  scratch="$(mktemp -d -p "$runs")"
  mkdir -p "$scratch/config" "$scratch/state" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  trap '[ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$scratch"' RETURN

  cd "$bin"
  XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime" \
    ORBIQUA_AUDIO_DEVICE=null ORBIQUA_FRAME_BUDGET="$scratch/budget" \
    "./Orbiqua 3D Screensaver.exe" /s >/dev/null 2>&1 &
  pid=$!
  log="$scratch/state/tolvane/Orbiqua.log"

  # The end of the start-up: the renderer measures from the frame after this line.
  local deadline=$((SECONDS + 120))
  until [ -f "$log" ] && grep -q "Content layers loaded" "$log"; do
    kill -0 "$pid" 2>/dev/null || { echo "frame_budget: the renderer ended during start-up ($size)" >&2; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "frame_budget: no end of the start-up after 120 s ($size)" >&2; return 1; }
    sleep 0.1
  done
  sleep "$measure"
  # The orderly end writes the table once more, with every frame measured.
  kill -TERM "$pid" 2>/dev/null || true
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "frame_budget: the renderer did not end within 30 s; its table of the last seconds follows" >&2
  fi
  pid=""
  [ -s "$scratch/budget" ] || { echo "frame_budget: the renderer wrote no table ($size)" >&2; return 1; }
  cat "$scratch/budget"
}

if [ "${1:-}" = "--one" ]; then
  run_one "$2" "$3"
  exit
fi

size="${1:-1280x720}"
measure="${2:-60}"
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "frame_budget: $size is no WIDTHxHEIGHT" >&2; exit 1; }
[[ "$measure" =~ ^[0-9]+$ ]] || { echo "frame_budget: $measure is no whole number of seconds" >&2; exit 1; }
[ -x "$bin/Orbiqua 3D Screensaver.exe" ] || { echo "frame_budget: build the programs first (scripts/build.sh)" >&2; exit 1; }
echo "# $size, sky at $ORBIQUA_FIXED_TIME, seed $ORBIQUA_SEED, ${measure} s measured; $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
(unset DISPLAY; ORBIQUA_XVFB_SCREEN="${size}x24" "$root/scripts/xvfb.sh" "$0" --one "$size" "$measure")
