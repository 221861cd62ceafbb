#!/bin/sh
# Builds ovscanner.dll and its Windows test suite with the MinGW-w64 cross
# compiler (build-win), the suite's Linux side, the sim host and the modem
# lines (build-winhost), and runs the suite under Wine against the simulated
# engine. Extra arguments go to ctest (for instance -R lifecycle).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
win_build=${OVWINE_BUILD:-$root/build-win}
host_build=${OVWINE_HOST_BUILD:-$root/build-winhost}

sh scripts/setup.sh g++-mingw-w64-x86-64 wine wine64

cmake -S . -B "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVSCANNER_WINE_HOST=ON -DOVSCANNER_BENCH=OFF >/dev/null
cmake --build "$host_build" -j "$jobs" --target ovwine-simhost ovwine-modemlines
cmake -S . -B "$win_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$win_build" -j "$jobs"

exec sh tests/wine/run-suite.sh "$win_build" "$host_build/tests/wine/host/ovwine-simhost" \
  "$host_build/tests/wine/host/libovwine-modemlines.so" "$@"
