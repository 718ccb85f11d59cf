#!/usr/bin/env bash
# Runs a command on a private Xvfb display (used where there is no $DISPLAY, and by the tests).
# Usage: scripts/xvfb.sh COMMAND [ARGS...]
# The screen is 1280x1024 at 24 bits; $ORBIQUA_XVFB_SCREEN (e.g. 1920x1080x24) sets another.
set -euo pipefail
# The server picks a free display number itself and writes it to the file: two of these
# started at the same moment never share a display.
number_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 "${ORBIQUA_XVFB_SCREEN:-1280x1024x24}" +extension RANDR +extension GLX -nolisten tcp -noreset \
  3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; wait $xvfb_pid 2>/dev/null || true; rm -f "$number_file"' EXIT
disp=""
for _ in $(seq 1 200); do
  disp="$(tr -dc '0-9' <"$number_file")"
  [ -n "$disp" ] && [ -e "/tmp/.X11-unix/X$disp" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "xvfb: the X server did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$disp" ] || { echo "xvfb: the X server gave no display number" >&2; exit 1; }
export DISPLAY=":$disp"
"$@"
