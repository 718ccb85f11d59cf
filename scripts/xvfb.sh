#!/usr/bin/env bash
# Runs a command on a private Xvfb display (used where there is no $DISPLAY, and by the tests).
# Usage: scripts/xvfb.sh COMMAND [ARGS...]
# The screen is 1280x1024 at 24 bits; $ORBIQUA_XVFB_SCREEN (e.g. 1920x1080x24) sets another.
# Where $ORBIQUA_TEST_DISPLAYS names a folder, the display and its server are noted there as
# "<display>.<server's pid>" (the test script looks there for what a run left behind).
set -euo pipefail
# The server picks a free display number itself and writes it once it takes clients: two of
# these started at the same moment never share a display.
exec {number}< <(exec Xvfb -displayfd 3 -screen 0 "${ORBIQUA_XVFB_SCREEN:-1280x1024x24}" +extension RANDR \
  +extension GLX -nolisten tcp -noreset 3>&1 >/dev/null 2>&1)
xvfb_pid=$!
stop() {
  kill "$xvfb_pid" 2>/dev/null || true
  # The server removes its socket as it ends: wait for that (bounded).
  for _ in $(seq 1 200); do
    kill -0 "$xvfb_pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$xvfb_pid" 2>/dev/null || true
}
trap stop EXIT
disp=""
if ! read -r -t 60 -u "$number" disp || ! [[ "$disp" =~ ^[0-9]+$ ]]; then
  echo "xvfb: the X server did not start" >&2
  exit 1
fi
exec {number}<&-
if [ -n "${ORBIQUA_TEST_DISPLAYS:-}" ]; then
  : > "$ORBIQUA_TEST_DISPLAYS/$disp.$xvfb_pid"
fi
export DISPLAY=":$disp"
"$@"
