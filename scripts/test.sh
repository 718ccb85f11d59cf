#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit tests, then the
# display tests on a private Xvfb display.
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
# Keep the tests away from the user's own settings, log and named objects.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ORBIQUA_AUDIO_DEVICE=null
unset DISPLAY
# The display tests whose suites share one probe run read it from here after the first.
export ORBIQUA_PROBE_RUNS="$scratch/probe-runs"
# A unit test that fails is run once more before it counts: the process tests start and end
# real processes, and one of them has been seen to miss its time once under a full machine.
ctest --output-on-failure -j "$jobs" -L unit --timeout 300 --repeat until-pass:2
# The rows of the damaged content mostly wait while a renderer of their own runs: three at
# a time. The other display tests one at a time. As with the unit tests, a display test that
# fails runs once more before it counts: the probes that follow a moving airplane frame by
# frame depend on the machine's timing.
failed=0
"$root/scripts/xvfb.sh" ctest --output-on-failure -j 3 -L display -R '^Damages/' --timeout 300 --no-tests=ignore \
  --repeat until-pass:2 || failed=1
"$root/scripts/xvfb.sh" ctest --output-on-failure -j 1 -L display -E '^Damages/' --timeout 300 --no-tests=ignore \
  --repeat until-pass:2 || failed=1
exit $failed
