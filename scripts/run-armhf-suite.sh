#!/bin/sh
# Builds the library, the tools and the Linux test suite for 32-bit ARM
# (build-armhf, cmake/arm-linux-gnueabihf.cmake) and runs the suite through
# qemu-user. Extra arguments go to ctest.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=${OVARM_BUILD:-build-armhf}
sh scripts/setup.sh g++-arm-linux-gnueabihf qemu-user
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVSCANNER_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
exec ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
