#!/usr/bin/env bash
# How often the automatic flight shows the globe's life: runs the screensaver ("/s") with
# the built content, each date on its own Xvfb screen (all dates at once: the renderer has
# no fixed frame step, so scene time runs as wall time), the sky fixed at noon UTC of that
# date at HOUR UTC and the random numbers from a fixed seed, for MINUTES of scene time after
# the start-up. The renderer's frame budget traces every frame ($ORBIQUA_FRAME_TRACE,
# engine/diagnostics/frame_budget.h): the fragments of each life layer (its objects picked
# by name, whatever render-queue group they are drawn in: the wonders, animals, people and
# ships share group 56, the trees draw in 57 and 58), the view scale, its level and the
# circled place; beside the fragments, the samples of each layer that passed the depth test
# (llvmpipe shades fragments before the depth test, so a layer behind the globe or under
# the ground shades fragments that never reach the screen). Printed per date and over all
# dates:
#   in_view     the share of frames (and the minutes of scene time) in which the layer
#               shades at least 2,000 fragments (a thumbnail on the screen) while the view
#               is not faded out, and the same for 2,000 samples passed (what is seen)
#   closest     the views that rest at the closest level (a run of frames at the last
#               scale point, not gliding), and how many of them show a life layer (wonders,
#               animals, reefs, people, trees, ships; samples passed) for at least one
#               second
#   track       the latitude of the circled point: mean, lowest and highest
# The goal: over all dates each of wonders, animals, people, trees and ships in view for
# at least a minute per 30 minutes; at every date at least three of the five; at least
# three in four of the closest views showing one of them.
#
#   bench/life_in_view.sh [MINUTES] [DATE...]   e.g.  bench/life_in_view.sh 30 2024-03-20 2024-06-21
#
# MINUTES defaults to 30, the dates to 2024-03-20 2024-06-21 2024-09-22 2024-12-21. A date
# may carry its hour (2024-06-21T08); else LIFE_HOUR, 10 by default: the sun then stands
# over 30 E, above Africa. Each jump of the flight lands 15 to 30 degrees of arc off the point
# under the sun, in latitude and again in longitude, on either side at random, so at 10
# UTC the flight comes down roughly between 0 and 15 E or 45 and 60 E, never over Egypt or
# East Africa themselves; at 11 UTC (the sun over 15 E) between 30 and 45 E or 15 W and 0.
# Environment: ORBIQUA_SEED (26), ORBIQUA_BUILD_DIR (build), LIFE_SIZE (1280x720),
# LIFE_KEEP (a folder that keeps each date's trace), LIFE_SHOTS (a folder for screenshots
# of the closest views: the screen is taken every 3 s and the pictures whose moment the
# trace shows at rest at the closest level are kept, those with a layer's samples in view
# first, as zoom2-DATE-SECONDS-LAYERS.png, "none" for a view without life).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBIQUA_BUILD_DIR:-$root/build}"
bin="$build/bin"
export ORBIQUA_SEED="${ORBIQUA_SEED:-26}"
layers='wonders=(MB_|Rotation_|Build_EEM_).*;animals=(HA_|Animals_EEM_).*;reefs=HCRL_.*;people=(HPPL_|People_EEM_).*;trees=(MTRS_|Trees_|Trunks).*;ships=(Ship|HV_).*;planes=(Plane_|PlaneTraces).*'

# On the display the caller made: runs the renderer for SECONDS after its start-up and
# copies its trace to OUT.
run_one() {
  local measure="$1" out="$2"
  local scratch pid log snapper=""
  scratch="$(mktemp -d)"
  mkdir -p "$scratch/config" "$scratch/state" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  trap '[ -n "${snapper:-}" ] && kill "$snapper" 2>/dev/null; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$scratch"' RETURN
  cd "$bin"
  XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime" \
    ORBIQUA_AUDIO_DEVICE=null ORBIQUA_FRAME_BUDGET="$scratch/budget" ORBIQUA_FRAME_TRACE="$scratch/trace" \
    ORBIQUA_FRAME_TRACE_LAYERS="$layers" "./Orbiqua 3D Screensaver.exe" /s >/dev/null 2>&1 &
  pid=$!
  log="$scratch/state/tolvane/Orbiqua.log"
  local deadline=$((SECONDS + 300))
  until [ -f "$log" ] && grep -q "Content layers loaded" "$log"; do
    kill -0 "$pid" 2>/dev/null || { echo "life_in_view: the renderer ended during start-up" >&2; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "life_in_view: no end of the start-up after 300 s" >&2; return 1; }
    sleep 0.5
  done
  if [ -n "${LIFE_SHOTS:-}" ]; then
    mkdir -p "$out.snaps"
    # Each picture is named by the trace's clock (its last frame's time less its first's,
    # as life_in_view.py counts the moments): the trace starts before the layers are loaded,
    # so the seconds since the start-up would name a picture a minute or so too early.
    (while sleep 3; do
       first="$(awk '!/^#/ && NF { print $3; exit }' "$scratch/trace" 2>/dev/null)"
       last="$(tail -n 2 "$scratch/trace" 2>/dev/null | awk '!/^#/ && NF { t = $3 } END { print t }')"
       [ -n "$first" ] && [ -n "$last" ] || continue
       import -display "$DISPLAY" -window root \
         "$out.snaps/$(awk -v a="$first" -v b="$last" 'BEGIN { printf "%d", b - a + 0.5 }').png" 2>/dev/null || true
     done) &
    snapper=$!
  fi
  sleep "$measure"
  [ -n "$snapper" ] && kill "$snapper" 2>/dev/null
  snapper=""
  kill -TERM "$pid" 2>/dev/null || true
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  pid=""
  [ -s "$scratch/trace" ] || { echo "life_in_view: the renderer wrote no trace" >&2; return 1; }
  cp "$scratch/trace" "$out"
}

if [ "${1:-}" = "--one" ]; then
  run_one "$2" "$3"
  exit
fi

minutes="${1:-30}"
[[ "$minutes" =~ ^[0-9]+$ ]] || { echo "life_in_view: $minutes is no whole number of minutes" >&2; exit 1; }
shift || true
dates=("$@")
[ ${#dates[@]} -gt 0 ] || dates=(2024-03-20 2024-06-21 2024-09-22 2024-12-21)
size="${LIFE_SIZE:-1280x720}"
[ -x "$bin/Orbiqua 3D Screensaver.exe" ] || { echo "life_in_view: build the programs first (scripts/build.sh)" >&2; exit 1; }
traces="$(mktemp -d)"
trap 'rm -rf "$traces"' EXIT
hour="${LIFE_HOUR:-10}"
echo "# $size, seed $ORBIQUA_SEED, $minutes min a date; $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
pids=()
names=()
for date in "${dates[@]}"; do
  day="${date%%T*}" at="$hour"
  [ "$day" != "$date" ] && at="${date#*T}"
  [[ "$at" =~ ^[0-9]{1,2}$ ]] && [ "$((10#$at))" -lt 24 ] || { echo "life_in_view: $at is no hour" >&2; exit 1; }
  instant="$(date -u -d "$day $at:00" +%s)" || { echo "life_in_view: $day is no date" >&2; exit 1; }
  name="${day}T$(printf %02d "$((10#$at))")"
  names+=("$name")
  (unset DISPLAY; ORBIQUA_FIXED_TIME="$instant" ORBIQUA_XVFB_SCREEN="${size}x24" \
     "$root/scripts/xvfb.sh" "$0" --one "$((minutes * 60))" "$traces/$name") &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { echo "life_in_view: a run failed" >&2; exit 1; }
if [ -n "${LIFE_KEEP:-}" ]; then mkdir -p "$LIFE_KEEP" && for n in "${names[@]}"; do cp "$traces/$n" "$LIFE_KEEP"/; done; fi
LIFE_SHOTS="${LIFE_SHOTS:-}" python3 "$root/bench/life_in_view.py" "${names[@]/#/$traces/}"
