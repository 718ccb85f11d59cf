#!/usr/bin/env bash
# Runs one display test: the test runner starts every test of the display test programs
# through this script (their test launcher, tests/CMakeLists.txt). The test gets an X display
# of its own (scripts/xvfb.sh) and settings, log and runtime folders of its own, so that
# display tests run side by side: no window covers another's, and no test sees another's
# settings, log, named objects or "a screensaver runs" flag.
# Usage: scripts/display-test.sh PROGRAM [ARGS...]
set -euo pipefail
# Listing the tests draws nothing.
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
own="$(mktemp -d "${TMPDIR:-/tmp}/orbiqua-display-test-XXXXXX")"
trap 'rm -rf "$own"' EXIT
export XDG_CONFIG_HOME="$own/config" XDG_STATE_HOME="$own/state" XDG_RUNTIME_DIR="$own/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$(dirname "$0")/xvfb.sh" "$@"
