#!/bin/sh
# Builds ovscanner.dll and its Windows test suite with the MinGW-w64 cross
# compiler (CMake preset "windows", build-win; with OVWINE_BITS=32 preset
# "windows32", build-win32: a PE32 DLL), the suite's Linux side, the sim host
# and the modem lines of both widths (preset "windows-host", build-winhost),
# and runs the suite under Wine against the simulated engine: 64-bit Wine, or
# 32-bit Wine in a 32-bit prefix. Extra arguments go to ctest (for instance
# -R lifecycle).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
bits=${OVWINE_BITS:-64}
host_build=${OVWINE_HOST_BUILD:-$root/build-winhost}

# The 32-bit modem lines come from the i686 Linux cross compiler in either
# case, so that one host build serves both suites. llvm-dlltool makes the
# import library; clang and lld link a program as Visual C++ would.
packages="wine wine64 gcc-i686-linux-gnu libc6-dev-i386-cross llvm clang lld"
case $bits in
  64)
    preset=windows
    win_build=${OVWINE_BUILD:-$root/build-win}
    arch=win64
    packages="$packages g++-mingw-w64-x86-64" ;;
  32)
    preset=windows32
    win_build=${OVWINE_BUILD:-$root/build-win32}
    arch=win32
    packages="$packages g++-mingw-w64-i686 wine32:i386"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      [ "$(id -u)" = 0 ] || { echo "32-bit Wine needs the i386 architecture (run as root)" >&2; exit 1; }
      dpkg --add-architecture i386
    fi ;;
  *) echo "OVWINE_BITS is 64 or 32, not $bits" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
sh scripts/setup.sh $packages

cmake --preset windows-host -B "$host_build" >/dev/null
cmake --build "$host_build" -j "$jobs" --target ovwine-simhost ovwine-modemlines ovscan-sim
cmake --preset "$preset" -B "$win_build" >/dev/null
cmake --build "$win_build" -j "$jobs"

# ovscanner-wine-run, tested in the suite, takes the engine and the modem lines from here.
export OVSCAN_SIM="$host_build/tools/ovscan-sim" OVSCANNER_MODEMLINES="$host_build/modemlines"
OVWINE_ARCH=$arch exec sh tests/wine/run-suite.sh "$win_build" "$host_build/tests/wine/host/ovwine-simhost" \
  "$host_build/modemlines" "$@"
