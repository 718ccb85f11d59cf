#!/usr/bin/env bash
# The frame rate, processor time, memory and start-up time of the renderer: the screensaver
# ("/s") with the built content, on a private Xvfb screen of each SIZE (1280x720 and 1920x1080
# unless given). The sky is fixed at one instant and the program's random numbers come from a
# fixed seed, so the camera flies the same path in every run. It waits for the start-up to
# end (the program log's "Content layers loaded" line, or the first frame when the log has no
# such line after 120 s), then counts MEASURE_SECONDS (60) of frames, and prints per size:
#   fps            frames shown per second (the program caps itself at 25)
#   cpu_ms         processor time of all the renderer's threads per frame
#   main_ms        processor time of its main (render) thread alone per frame
#   peak_mb        peak resident memory (VmHWM) at the end
#   first_frame_s  from the start of the program to its first frame (the scene with the globe,
#                  where its fade-in from black starts)
#   first_cpu_s    processor time of the main thread until then: what first_frame_s comes to
#                  on processors that nothing else keeps busy
#   lit_frame_s    to the first frame whose picture is lit: 1 pixel in 100 or more has a
#                  channel of at least 16 of 255 (the globe showing through the fade-in)
#   loaded_s       to the end of the start-up (every layer loaded)
#
#   bench/frame_rate.sh [SIZE...]        e.g.  bench/frame_rate.sh 1280x720
#
# Environment: MEASURE_SECONDS (60); ORBIQUA_FIXED_TIME, the instant the sky starts from in
# whole seconds since 1970 UTC (1710936000, 2024-03-20 12:00 UTC); ORBIQUA_SEED, the seed of
# the renderer's random numbers (26); ORBIQUA_BUILD_DIR (build). The renderer reads the last
# two itself (services/time/astronomical_time.cpp, engine/base_application.cpp).
# The frames are counted by orbiqua-swap-counter.so (bench/tools/swap_counter.c, LD_PRELOAD).
# Other programs that keep the processors busy lower the figures: the load average is printed.
# Needs the built renderer, its content and the counter (scripts/build.sh, content build).
set -euo pipefail
# Every run's scratch folder lies in this one, which goes however the script ends.
runs="$(mktemp -d)"
trap 'rm -rf "$runs"' EXIT
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBIQUA_BUILD_DIR:-$root/build}"
bin="$build/bin"
counter="$build/orbiqua-swap-counter.so"
measure="${MEASURE_SECONDS:-60}"
export ORBIQUA_FIXED_TIME="${ORBIQUA_FIXED_TIME:-1710936000}"
export ORBIQUA_SEED="${ORBIQUA_SEED:-26}"

# One size, on the display the caller made: one row.
run_one() {
  local size="$1"
  local scratch pid log started loaded_s="" first_ms first_cpu_ms lit_ms
  scratch="$(mktemp -d -p "$runs")"
  mkdir -p "$scratch/config" "$scratch/state" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  trap '[ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$scratch"' RETURN

  cd "$bin"
  started="$(date +%s.%N)"
  XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime" \
    ORBIQUA_AUDIO_DEVICE=null LD_PRELOAD="$counter" ORBIQUA_SWAP_COUNT_FILE="$scratch/frames" \
    ORBIQUA_FIRST_FRAME_FILE="$scratch/first" "./Orbiqua 3D Screensaver.exe" /s >/dev/null 2>&1 &
  pid=$!
  log="$scratch/state/tolvane/Orbiqua.log"

  # The end of the start-up.
  local deadline=$((SECONDS + 120))
  while :; do
    kill -0 "$pid" 2>/dev/null || { echo "frame_rate: the renderer ended during start-up ($size)" >&2; return 1; }
    if [ -f "$log" ] && grep -q "Content layers loaded" "$log"; then
      loaded_s="$(awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { printf "%.2f", n - s }')"
      break
    fi
    if [ "$SECONDS" -ge "$deadline" ] && grep -q "first_frame_ms" "$scratch/first" 2>/dev/null; then break; fi
    sleep 0.1
  done
  # Frames and processor time over the measured seconds. The count file is rewritten at most
  # once a second: its modification time says when the count was reached.
  local ticks frames0 time0 frames1 time1 cpu0 main0 cpu1 main1 wall0 wall1
  ticks="$(getconf CLK_TCK)"
  # utime + stime: fields 14 and 15, counted after the program's name in parentheses.
  cpu_of() { sed 's/^.*) //' "$1" | awk '{ print $12 + $13 }'; }
  until [ -f "$scratch/frames" ]; do sleep 0.1; done
  frames0="$(cat "$scratch/frames")" time0="$(stat -c %.9Y "$scratch/frames")"
  cpu0="$(cpu_of "/proc/$pid/stat")" main0="$(cpu_of "/proc/$pid/task/$pid/stat")" wall0="$(date +%s.%N)"
  sleep "$measure"
  frames1="$(cat "$scratch/frames")" time1="$(stat -c %.9Y "$scratch/frames")"
  cpu1="$(cpu_of "/proc/$pid/stat")" main1="$(cpu_of "/proc/$pid/task/$pid/stat")" wall1="$(date +%s.%N)"
  local peak
  peak="$(awk '/^VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")"
  first_ms="$(sed -n 's/^first_frame_ms=\([0-9]*\).*/\1/p' "$scratch/first" 2>/dev/null)"
  first_cpu_ms="$(sed -n 's/^first_frame_ms=.* thread_cpu_ms=\([0-9]*\).*/\1/p' "$scratch/first" 2>/dev/null)"
  lit_ms="$(sed -n 's/^lit_frame_ms=\([0-9]*\).*/\1/p' "$scratch/first" 2>/dev/null)"
  awk -v size="$size" -v f0="$frames0" -v f1="$frames1" -v t0="$time0" -v t1="$time1" -v c0="$cpu0" -v c1="$cpu1" \
      -v m0="$main0" -v m1="$main1" -v w0="$wall0" -v w1="$wall1" -v ticks="$ticks" -v peak="$peak" \
      -v first="${first_ms:-}" -v firstcpu="${first_cpu_ms:-}" -v lit="${lit_ms:-}" -v loaded="${loaded_s:--}" 'BEGIN {
    fps = (t1 > t0) ? (f1 - f0) / (t1 - t0) : 0
    frames = fps * (w1 - w0)
    cpu = frames > 0 ? (c1 - c0) / ticks * 1000 / frames : 0
    main = frames > 0 ? (m1 - m0) / ticks * 1000 / frames : 0
    printf "%-10s %7.2f %9.1f %9.1f %8s %14s %12s %12s %9s\n", size, fps, cpu, main, peak,
           first == "" ? "-" : sprintf("%.2f", first / 1000), firstcpu == "" ? "-" : sprintf("%.2f", firstcpu / 1000),
           lit == "" ? "-" : sprintf("%.2f", lit / 1000), loaded
  }'
}

if [ "${1:-}" = "--one" ]; then
  run_one "$2"
  exit
fi

[ -x "$bin/Orbiqua 3D Screensaver.exe" ] || { echo "frame_rate: build the programs first (scripts/build.sh)" >&2; exit 1; }
[ -f "$counter" ] || { echo "frame_rate: $counter is missing (build the target orbiqua-swap-counter)" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1280x720 1920x1080)
echo "# $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); sky at $ORBIQUA_FIXED_TIME, seed $ORBIQUA_SEED, ${measure} s measured"
printf "%-10s %7s %9s %9s %8s %14s %12s %12s %9s\n" size fps cpu_ms main_ms peak_mb first_frame_s first_cpu_s \
  lit_frame_s loaded_s
for size in "${sizes[@]}"; do
  [[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "frame_rate: $size is no WIDTHxHEIGHT" >&2; exit 1; }
  (unset DISPLAY; ORBIQUA_XVFB_SCREEN="${size}x24" "$root/scripts/xvfb.sh" "$0" --one "$size")
done
