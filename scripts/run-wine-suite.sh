#!/bin/sh
# Builds ovscanner.dll and its Windows test suite with the MinGW-w64 cross
# compiler (CMake preset "windows", build-win), the suite's Linux side, the
# sim host and the modem lines (preset "windows-host", build-winhost), and
# runs the suite under Wine against the simulated engine. Extra arguments go
# to ctest (for instance -R lifecycle).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
win_build=${OVWINE_BUILD:-$root/build-win}
host_build=${OVWINE_HOST_BUILD:-$root/build-winhost}

sh scripts/setup.sh g++-mingw-w64-x86-64 wine wine64

cmake --preset windows-host -B "$host_build" >/dev/null
cmake --build "$host_build" -j "$jobs" --target ovwine-simhost ovwine-modemlines
cmake --preset windows -B "$win_build" >/dev/null
cmake --build "$win_build" -j "$jobs"

exec sh tests/wine/run-suite.sh "$win_build" "$host_build/tests/wine/host/ovwine-simhost" \
  "$host_build/tests/wine/host/libovwine-modemlines.so" "$@"
