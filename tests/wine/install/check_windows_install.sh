#!/bin/sh
# Installs the Windows build into a fresh prefix, checks what a Windows
# developer gets (the DLL, the .def with every export of the header, the
# import library, the header, the CMake package), links the consumer with
# MinGW against ovscanner.lib, through find_package(ovscanner), and with a
# Visual C++-style linker (clang for the MSVC target and lld-link), and runs
# each program under Wine beside the installed DLL.
# Usage: check_windows_install.sh BUILD_DIR SOURCE_DIR WORK_DIR TOOLCHAIN_FILE WINE_EXEC
set -eu
build=$1 source=$2 work=$3 toolchain=$4 wine_exec=$5
here=$source/tests/wine/install

rm -rf "$work"
mkdir -p "$work/run"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in bin/ovscanner.dll lib/ovscanner.lib lib/ovscanner.def include/ovscanner.h \
    lib/cmake/ovscanner/ovscannerConfig.cmake; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
cp "$prefix/bin/ovscanner.dll" "$work/run/"

expected=$(grep -ohE '\bOVScanner[A-Za-z0-9_]+\(' "$source/include/ovscanner.h" | tr -d '(' | sort -u)
defined=$(sed -n '/^EXPORTS/,$p' "$prefix/lib/ovscanner.def" | sed -n 's/^[[:space:]]\{1,\}\(OVScanner[A-Za-z0-9_]*\).*/\1/p' | sort)
[ "$expected" = "$defined" ] || { echo "ovscanner.def differs from include/ovscanner.h" >&2; exit 1; }
echo "ovscanner.def: $(printf '%s\n' "$defined" | wc -l) exports, those of the header"

triplet=$(sed -n 's/^set(OV_MINGW_TRIPLET \(.*\))$/\1/p' "$toolchain")
case $triplet in
  x86_64-*) msvc_target=x86_64-pc-windows-msvc machine=x64 ;;
  i686-*) msvc_target=i686-pc-windows-msvc machine=x86 ;;
  *) echo "no MinGW triplet in $toolchain" >&2; exit 1 ;;
esac

echo "--- MinGW against ovscanner.lib"
"$triplet-gcc" -Wall -Werror "$here/consumer.c" -I"$prefix/include" "$prefix/lib/ovscanner.lib" -o "$work/run/mingw.exe"

echo "--- find_package(ovscanner)"
# The cross toolchain searches packages under its own root only: the package is named directly.
cmake -S "$here" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -Dovscanner_DIR="$prefix/lib/cmake/ovscanner" >"$work/configure.log"
cmake --build "$work/consumer" >"$work/build.log"
cp "$work/consumer/consumer.exe" "$work/run/package.exe"

echo "--- a Visual C++-style link (lld-link, no C runtime)"
command -v lld-link >/dev/null 2>&1 || sh "$source/scripts/setup.sh" clang lld
clang --target="$msvc_target" -ffreestanding -Wall -Werror -c "$here/consumer.c" -I"$prefix/include" \
  -o "$work/consumer-msvc.obj"
lld-link /nologo /machine:$machine /subsystem:console /entry:main /nodefaultlib "$work/consumer-msvc.obj" \
  "$prefix/lib/ovscanner.lib" /out:"$work/run/msvc.exe"

for program in mingw package msvc; do
  (cd "$work/run" && sh "$wine_exec" "./$program.exe") || { echo "$program.exe failed" >&2; exit 1; }
  echo "$program.exe: ok"
done
