#!/bin/sh
# Compiles the device's source list (the CMake option OVSCANNER_DEVICE: the
# core alone) for 32-bit ARM Windows CE as far as this machine can without the
# device SDK: Debian's clang for armv7 Windows, the MinGW-w64 Windows headers,
# _WIN32_WCE defined, char unsigned, 16-bit wchar_t, and the CE-only calls as
# declared by the desktop builds (CMake preset device-check,
# cmake/device-check.cmake). Any warning fails it.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
sh scripts/setup.sh clang mingw-w64-common
cmake --preset device-check >/dev/null
cmake --build --preset device-check -j "$jobs"
echo "device build: the device's sources compile for 32-bit ARM Windows CE"
