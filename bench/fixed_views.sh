#!/usr/bin/env bash
# The processor time a frame of the fixed views costs, build beside build: the frame cost probe
# (tests/scene/tools/frame_cost_probe: the whole scene as the renderer starts it, the sky fixed
# at 2024-03-20 12:00 UTC, the seed 26, one 1280x720 window; views far-day, terminator, night,
# low-slant and limb) of each BUILD folder, taken in turn, ROUNDS times, each run on a private
# Xvfb screen. A round runs every build once, so that the builds share what the machine does
# meanwhile. Prints per view and build the median over the rounds of the processor time per
# frame (ms) of all the probe's threads ("cpu_ms") and of its drawing thread alone
# ("main_ms"), then the mean of the views' medians, and the spread of each build's means over
# the rounds (lowest and highest). With PARALLEL=1 a round runs the builds at the same time
# instead, each on its own screen: they share the machine's load moment by moment (and add
# to it).
#
#   bench/fixed_views.sh BUILD [BUILD...]        e.g.  bench/fixed_views.sh build-old build
#
# A BUILD folder holds bin/ (the programs and Resources.dat) and test-tools/ (the probe), as
# scripts/build.sh leaves them. Environment: ROUNDS (5); TIMED_FRAMES (30), the frames timed per
# view; LP_NUM_THREADS (8), llvmpipe's rasteriser threads. Other programs that keep the
# processors busy raise the figures: the load average is printed.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD [BUILD...]" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${ROUNDS:-5}"
frames="${TIMED_FRAMES:-30}"
export LP_NUM_THREADS="${LP_NUM_THREADS:-8}"
runs="$(mktemp -d)"
trap 'rm -rf "$runs"' EXIT

builds=()
for b in "$@"; do
  b="$(cd "$b" && pwd)"
  [ -x "$b/test-tools/frame_cost_probe" ] || { echo "fixed_views: $b/test-tools/frame_cost_probe is missing" >&2; exit 1; }
  [ -f "$b/bin/Resources.dat" ] || { echo "fixed_views: $b/bin/Resources.dat is missing" >&2; exit 1; }
  builds+=("$b")
done

echo "# $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds, $frames frames a view, LP_NUM_THREADS=$LP_NUM_THREADS"
# One run of build i in round r: a line per view, "<round> <build> <view> <cpu_ms> <main_ms>".
run_probe() {
  local r="$1" i="$2" scratch
  scratch="$(mktemp -d -p "$runs")"
  (unset DISPLAY; cd "$scratch" && XDG_STATE_HOME="$scratch" ORBIQUA_PROBE_TIMED_FRAMES="$frames" \
    "$root/scripts/xvfb.sh" "${builds[$i]}/test-tools/frame_cost_probe" "${builds[$i]}/bin" 2>/dev/null) |
    awk -v r="$r" -v i="$i" '/^frame / { sub("cpu_ms=", "", $4); sub("main_ms=", "", $5); print r, i, $2, $4, $5 }' \
      >"$scratch.times"
  rm -rf "$scratch"
}
for ((round = 1; round <= rounds; ++round)); do
  for i in "${!builds[@]}"; do
    if [ "${PARALLEL:-0}" = 1 ]; then run_probe "$round" "$i" & else run_probe "$round" "$i"; fi
  done
  wait
done
cat "$runs"/*.times >"$runs/times"

table() {
awk -v n="${#builds[@]}" -v column="$1" -v names="$(printf '%s\n' "${builds[@]}" | xargs -n1 basename | paste -sd' ')" '
function median(list, count,    sorted, k, j, t) {
  for (k = 1; k <= count; ++k) sorted[k] = list[k]
  for (k = 2; k <= count; ++k) for (j = k; j > 1 && sorted[j - 1] > sorted[j]; --j) {
    t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
  }
  return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
}
{
  key = $3 SUBSEP $2
  if (!($3 in seen)) { seen[$3] = 1; order[++views] = $3 }
  times[key, ++count[key]] = $column
  roundSum[$2, $1] += $column; roundViews[$2, $1]++
  if ($1 > rounds) rounds = $1
}
END {
  split(names, name, " ")
  printf "%-12s", (column == 4 ? "cpu_ms" : "main_ms")
  for (b = 0; b < n; ++b) printf " %14s", name[b + 1]
  printf "\n"
  for (v = 1; v <= views; ++v) {
    printf "%-12s", order[v]
    for (b = 0; b < n; ++b) {
      key = order[v] SUBSEP b
      delete list
      for (k = 1; k <= count[key]; ++k) list[k] = times[key, k]
      m = count[key] ? median(list, count[key]) : 0
      sum[b] += m
      printf " %14.1f", m
    }
    printf "\n"
  }
  printf "%-12s", "mean"
  for (b = 0; b < n; ++b) printf " %14.1f", views ? sum[b] / views : 0
  printf "\n%-12s", "rounds"
  for (b = 0; b < n; ++b) {
    low = 1e30; high = 0
    for (r = 1; r <= rounds; ++r) {
      if (!roundViews[b, r]) continue
      mean = roundSum[b, r] / roundViews[b, r]
      if (mean < low) low = mean
      if (mean > high) high = mean
    }
    printf " %14s", (high > 0 ? sprintf("%.1f-%.1f", low, high) : "-")
  }
  printf "\n"
}' "$runs/times"
}
table 4
table 5
