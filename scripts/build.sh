#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ORBIQUA_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBIQUA_BUILD_DIR:-$root/build}"
# The precompiled engine header and ccache get on with each other only with these.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Paths relative to the checkout, so that another clone of the same sources hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
# Builds sharing the machine hold back new jobs while the load is well above the cores.
cmake --build "$build" -j "$(nproc)" -- -l "$(( $(nproc) * 2 ))"
