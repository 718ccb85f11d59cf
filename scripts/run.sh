#!/usr/bin/env bash
# Installs what is needed, builds, and runs the renderer (under Xvfb when there is no display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
bin="${ORBIQUA_BUILD_DIR:-$root/build}/bin"
cd "$bin"
if [ -n "${DISPLAY:-}" ]; then
  exec "./Orbiqua 3D Screensaver.exe" "$@"
else
  exec "$root/scripts/xvfb.sh" "./Orbiqua 3D Screensaver.exe" "$@"
fi
