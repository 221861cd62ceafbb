#!/bin/sh
# Builds the Windows SDK ZIP and checks it as a Windows developer uses it.
# The 32-bit DLL (preset windows32, build-win32) and the 64-bit one (preset
# windows, build-win, told where the 32-bit build is) are built, and CPack
# packs both into build-win/sdk/ovscanner-VERSION-windows-sdk.zip. Then
# tests/wine/sdk/check_sdk_zip.sh unpacks it, runs the commands of
# docs/windows-pc.md from it for each width, builds a consumer through
# find_package and a Visual C++-style link, and runs each under Wine
# against the simulated engine (the Linux build of ovscan-sim and the modem
# lines, preset windows-host, build-winhost).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
host_build=${OVWINE_HOST_BUILD:-$root/build-winhost}
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  [ "$(id -u)" = 0 ] || { echo "32-bit Wine needs the i386 architecture (run as root)" >&2; exit 1; }
  dpkg --add-architecture i386
fi
# unzip unpacks the ZIP as a user would.
sh scripts/setup.sh wine wine64 wine32:i386 g++-mingw-w64-x86-64 g++-mingw-w64-i686 gcc-i686-linux-gnu \
  libc6-dev-i386-cross llvm clang lld unzip

cmake --preset windows32 >/dev/null
cmake --build build-win32 -j "$jobs" --target ovscanner ovscanner_importlib
cmake --preset windows -DOVSCANNER_SDK_X86_BUILD="$root/build-win32" >/dev/null
cmake --build build-win -j "$jobs" --target ovscanner ovscanner_importlib
rm -rf build-win/sdk
(cd build-win && cpack -G ZIP >cpack.log) || { cat build-win/cpack.log >&2; exit 1; }
zip=$(ls build-win/sdk/ovscanner-*-windows-sdk.zip)
echo "SDK ZIP: $zip"

cmake --preset windows-host -B "$host_build" >/dev/null
cmake --build "$host_build" -j "$jobs" --target ovscan-sim ovwine-modemlines
export OVSCAN_SIM="$host_build/tools/ovscan-sim" OVSCANNER_MODEMLINES="$host_build/modemlines"
exec sh tests/wine/sdk/check_sdk_zip.sh "$root" "$zip" "$root/build-win/sdk-check"
