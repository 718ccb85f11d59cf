#!/usr/bin/env bash
# Runs a command on a private Xvfb display (used where there is no $DISPLAY, and by the tests).
# Usage: scripts/xvfb.sh COMMAND [ARGS...]
set -euo pipefail
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then disp=$n; break; fi
done
: "${disp:?no free X display number}"
Xvfb ":$disp" -screen 0 1280x1024x24 +extension RANDR +extension GLX -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; wait $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$disp" ] && break
  sleep 0.05
done
export DISPLAY=":$disp"
"$@"
