#!/usr/bin/env bash
# The renderer in wallpaper mode with the whole scene for MINUTES (60) on Xvfb: every minute
# one row of resident memory, processor time and frames shown in that minute, and every
# warning or error line the program log gained. The pointer moves now and then (without
# input for about ten minutes the monitor counts as off and the renderer pauses).
#
#   bench/soak.sh [MINUTES]
#
# Needs the built programs, content and bench tools (scripts/build.sh, content build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ]; then exec "$root/scripts/xvfb.sh" "$0" "$@"; fi
minutes="${1:-60}"
build="${ORBIQUA_BUILD_DIR:-$root/build}"
bin="$build/bin"
counter="$build/orbiqua-swap-counter.so"
[ -x "$bin/Orbiqua 3D Screensaver.exe" ] || { echo "soak: build the programs first (scripts/build.sh)" >&2; exit 1; }
[ -f "$counter" ] || { echo "soak: $counter is missing (build the target orbiqua-swap-counter)" >&2; exit 1; }

scratch="$(mktemp -d)"
mkdir -p "$scratch/config" "$scratch/state" "$scratch/runtime"
chmod 700 "$scratch/runtime"
frames_file="$scratch/frames"
cleanup() { [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT

cd "$bin"
XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime" \
  ORBIQUA_AUDIO_DEVICE=null LD_PRELOAD="$counter" ORBIQUA_SWAP_COUNT_FILE="$frames_file" \
  "./Orbiqua 3D Screensaver.exe" /w >/dev/null 2>&1 &
pid=$!
log="$(find "$scratch/state" -name '*.log' 2>/dev/null | head -n 1)"

ticks="$(getconf CLK_TCK)"
# utime and stime: fields 14 and 15, counted after the program's name in parentheses (which
# may hold blanks).
cpu_of() { sed 's/^.*) //' "/proc/$1/stat" | awk -v t="$ticks" '{ printf "%.1f", ($12 + $13) / t }'; }
printf '%6s %10s %10s %8s %6s\n' minute rss_mb peak_mb cpu_s frames
last_cpu=0 last_frames=0 log_offset=0
for minute in $(seq 1 "$minutes"); do
  for _ in 1 2 3 4; do
    sleep 15
    kill -0 "$pid" 2>/dev/null || { echo "soak: the renderer ended after $minute minute(s)"; exit 1; }
    xdotool mousemove $((RANDOM % 600 + 100)) $((RANDOM % 400 + 100)) 2>/dev/null || true
  done
  rss="$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")"
  peak="$(awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")"
  cpu="$(cpu_of "$pid")"
  frames="$(cat "$frames_file" 2>/dev/null || echo 0)"
  printf '%6d %10s %10s %8.1f %6d\n' "$minute" "$rss" "$peak" "$(awk -v a="$cpu" -v b="$last_cpu" 'BEGIN { print a - b }')" $((frames - last_frames))
  last_cpu="$cpu" last_frames="$frames"
  [ -n "$log" ] || log="$(find "$scratch/state" -name '*.log' 2>/dev/null | head -n 1)"
  if [ -n "$log" ]; then
    size="$(stat -c %s "$log")"
    if [ "$size" -gt "$log_offset" ]; then
      tail -c +$((log_offset + 1)) "$log" | grep -iwE 'warning|error|failed|fail|exception' | sed 's/^/    log: /' || true
      log_offset="$size"
    fi
  fi
done
