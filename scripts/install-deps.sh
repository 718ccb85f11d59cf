#!/usr/bin/env bash
# Installs everything needed to build, run and test Orbiqua on Debian 12.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # 3D engine
  libogre-1.12-dev
  # content pipeline: image decoding, resizing and block compression
  libstb-dev
  # content pipeline: outside models (AC3D) and the SGI images of their textures
  libassimp-dev libmagick++-6.q16-dev
  # content pipeline: the 0 A.D. art archive (zip64) and the pole markers' drawn letters
  libminizip-dev libfreetype-dev
  # content pipeline: the binned coastline files (netCDF)
  libnetcdf-dev
  # data formats and helpers
  protobuf-compiler libprotobuf-dev libsqlite3-dev libboost-dev
  nlohmann-json3-dev libpugixml-dev libtinyxml-dev libois-dev zlib1g-dev libjpeg-dev
  # desktop
  libx11-dev libxrandr-dev libxext-dev libxss-dev libxtst-dev libxinerama-dev
  libcairo2-dev libgtk-3-dev libglib2.0-dev
  # network and sound
  libcurl4-openssl-dev libssl-dev openssl libvorbis-dev libpulse-dev libasound2-dev
  # headless display for running and testing
  xvfb xauth x11-xserver-utils x11-utils xdotool imagemagick mesa-utils libgl1-mesa-dri
  # installing and packaging: the Debian package's checks, the desktop entries' checks, the
  # idle-timer host of the screensaver (the X server's screen saver through xss-lock), and a
  # private message bus with a stand-in login manager for xss-lock in the tests
  dpkg-dev file lintian desktop-file-utils xss-lock dbus python3-dbusmock
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
