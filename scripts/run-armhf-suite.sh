#!/bin/sh
# Builds the library, the tools and the Linux test suite for 32-bit ARM
# (CMake preset armhf: build-armhf, cmake/arm-linux-gnueabihf.cmake) and runs the suite through
# qemu-user. Extra arguments go to ctest.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# The keyboard wedge of ovscan links X and evdev, the fleet bridge libmosquitto: their armhf packages.
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  [ "$(id -u)" = 0 ] || { echo "the ARM build needs the armhf architecture (run as root)" >&2; exit 1; }
  dpkg --add-architecture armhf
fi
sh scripts/setup.sh g++-arm-linux-gnueabihf qemu-user libxcb1-dev:armhf libxcb-xtest0-dev:armhf \
  libevdev-dev:armhf libx11-dev:armhf libmosquitto-dev:armhf
cmake --preset armhf >/dev/null
cmake --build --preset armhf -j "$jobs"
exec ctest --preset armhf -j "${TEST_JOBS:-$jobs}" "$@"
