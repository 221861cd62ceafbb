#!/bin/sh
# Builds the library, the tools and the Linux test suite for 32-bit ARM
# (CMake preset armhf: build-armhf, cmake/arm-linux-gnueabihf.cmake) and runs the suite through
# qemu-user. Extra arguments go to ctest.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
sh scripts/setup.sh g++-arm-linux-gnueabihf qemu-user
cmake --preset armhf >/dev/null
cmake --build --preset armhf -j "$jobs"
exec ctest --preset armhf -j "$jobs" "$@"
