#!/bin/sh
# The Windows SDK ZIP as a Windows developer gets it, unpacked and built
# against, each program run under Wine against the simulated engine on a
# high port as a USB-serial adapter of a PC would be:
#  1. what the ZIP holds: both widths of the DLL (checked by the machine of
#     their PE header), import libraries, .def files with every export of
#     the header, the header, the CMake packages, licence and README;
#  2. the guide's commands (docs/windows-pc.md, the blocks after the line
#     "<!-- run by tests/wine/sdk/check_sdk_zip.sh -->") word for word from
#     the ZIP, and again for 32-bit Windows (i686 compiler, x86/); what they
#     print must be the guide's next block;
#  3. the example built through find_package(ovscanner) for each width, its
#     port named \\.\COM12 in the environment;
#  4. a Visual C++-style link (clang for the MSVC target, lld-link, no C
#     runtime) of each width against the ZIP's import library;
# and nothing left in the temporary directory.
# Needs OVSCAN_SIM and OVSCANNER_MODEMLINES (see ovscanner-wine-run).
# Usage: check_sdk_zip.sh SOURCE_DIR SDK_ZIP WORK_DIR
set -u
[ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR SDK_ZIP WORK_DIR" >&2; exit 2; }
absolute() {
  echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}
source=$(cd "$1" && pwd) zip=$(absolute "$2") work=$3
[ -n "${OVSCAN_SIM:-}" ] && [ -n "${OVSCANNER_MODEMLINES:-}" ] || {
  echo "OVSCAN_SIM and OVSCANNER_MODEMLINES name the Linux build's engine and modem lines" >&2; exit 2; }
[ -f "$zip" ] || { echo "no SDK ZIP at $zip" >&2; exit 2; }
fail() {
  echo "SDK ZIP: $1" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/bin" "$work/tmp" "$work/unpacked"
work=$(cd "$work" && pwd)
ln -s "$source/tools/wine/ovscanner-wine-run.sh" "$work/bin/ovscanner-wine-run"
export PATH="$work/bin:$PATH" TMPDIR="$work/tmp"

echo "--- 1. what $(basename "$zip") holds"
(cd "$work/unpacked" && unzip -q "$zip") || fail "unzip failed"
set -- "$work"/unpacked/*
[ $# -eq 1 ] && [ -d "$1" ] || fail "the ZIP holds more than its one top directory"
sdk=$1
for file in LICENSE.txt README-windows.txt examples/windows_messages.c cmake/ovscannerConfig.cmake \
    cmake/ovscannerConfigVersion.cmake; do
  [ -f "$sdk/$file" ] || fail "not in the ZIP: $file"
done
cmp -s "$sdk/LICENSE.txt" "$source/LICENSE" || fail "LICENSE.txt is not the licence"
expected=$(grep -ohE '\bOVScanner[A-Za-z0-9_]+\(' "$source/include/ovscanner.h" | tr -d '(' | sort -u)
for width in x64 x86; do
  for file in bin/ovscanner.dll lib/ovscanner.lib lib/ovscanner.def include/ovscanner.h \
      lib/cmake/ovscanner/ovscannerConfig.cmake; do
    [ -f "$sdk/$width/$file" ] || fail "not in the ZIP: $width/$file"
  done
  cmp -s "$sdk/$width/include/ovscanner.h" "$source/include/ovscanner.h" || fail "$width/include/ovscanner.h differs"
  dll=$sdk/$width/bin/ovscanner.dll
  pe_offset=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
  machine=$(od -An -tx2 -j$((pe_offset + 4)) -N2 "$dll" | tr -d ' ')
  case $width:$machine in
    x64:8664|x86:014c) ;;
    *) fail "$width/bin/ovscanner.dll is for machine $machine" ;;
  esac
  defined=$(sed -n '/^EXPORTS/,$p' "$sdk/$width/lib/ovscanner.def" |
    sed -n 's/^[[:space:]]\{1,\}\(OVScanner[A-Za-z0-9_]*\).*/\1/p' | sort)
  [ "$expected" = "$defined" ] || fail "$width/lib/ovscanner.def differs from include/ovscanner.h"
  echo "$width: ovscanner.dll for machine $machine, $(printf '%s\n' "$defined" | wc -l) exports"
done

echo "--- 2. the guide's commands"
marker="<!-- run by tests/wine/sdk/check_sdk_zip.sh -->"
document=$(grep -lxF "$marker" "$source/README.md" "$source"/docs/*.md)
[ -n "$document" ] && [ "$(printf '%s\n' "$document" | wc -l)" -eq 1 ] ||
  fail "exactly one of README.md and docs/*.md must have $marker (found: ${document:-none})"
block() {
  awk -v marker="$marker" -v wanted="$1" '
    $0 == marker { found = 1; next }
    !found { next }
    /^```/ { if (inside) { inside = 0; if (n == wanted) exit } else { inside = 1; n++ } next }
    inside && n == wanted { print }
  ' "$document"
}
block 1 >"$work/commands-x64.sh"
block 2 >"$work/expected"
[ -s "$work/commands-x64.sh" ] && [ -s "$work/expected" ] || fail "$document has no commands and output after $marker"
sed -e 's/x86_64-w64-mingw32-/i686-w64-mingw32-/g' -e 's#x64/#x86/#g' "$work/commands-x64.sh" >"$work/commands-x86.sh"
for width in x64 x86; do
  echo "--- $width, in $work/guide-$width:"
  cat "$work/commands-$width.sh"
  mkdir -p "$work/guide-$width"
  cp "$zip" "$work/guide-$width/"
  (cd "$work/guide-$width" && sh -u "$work/commands-$width.sh" </dev/null 2>"$work/guide-$width.log") |
    tr -d '\r' >"$work/printed-$width"
  echo "--- printed:"
  cat "$work/printed-$width"
  diff -u "$work/expected" "$work/printed-$width" || {
    cat "$work/guide-$width.log" >&2; fail "the guide's commands printed other than $document shows"; }
done

toolchain_of() {
  case $1 in
    x64) echo "$source/cmake/mingw-w64-x86_64.cmake" ;;
    x86) echo "$source/cmake/mingw-w64-i686.cmake" ;;
  esac
}

echo "--- 3. find_package(ovscanner) from the ZIP"
for width in x64 x86; do
  build=$work/package-$width
  cmake -S "$source/tests/wine/sdk" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of $width)" \
    -Dovscanner_DIR="$sdk/cmake" >"$build.log" 2>&1 || { cat "$build.log" >&2; fail "$width: configure failed"; }
  cmake --build "$build" >>"$build.log" 2>&1 || { cat "$build.log" >&2; fail "$width: build failed"; }
  cp "$sdk/$width/bin/ovscanner.dll" "$build/"
  printed=$(OVSCANNER_COM2='\\.\COM12' ovscanner-wine-run --port COM12 --sim "--barcode code39:FOUND" \
    "$build/windows_messages.exe" 1 </dev/null | tr -d '\r')
  [ "$printed" = "symbology 12: FOUND" ] || fail "$width: the find_package build printed: $printed"
  echo "$width: $printed"
done

echo "--- 4. a Visual C++-style link against the ZIP's import library"
command -v lld-link >/dev/null 2>&1 || sh "$source/scripts/setup.sh" clang lld
for width in x64 x86; do
  case $width in
    x64) target=x86_64-pc-windows-msvc machine=x64 ;;
    x86) target=i686-pc-windows-msvc machine=x86 ;;
  esac
  dir=$work/msvc-$width
  mkdir -p "$dir"
  clang --target=$target -ffreestanding -Wall -Werror -c "$source/tests/wine/install/consumer.c" \
    -I"$sdk/$width/include" -o "$dir/consumer.obj" || fail "$width: clang failed"
  lld-link /nologo /machine:$machine /subsystem:console /entry:main /nodefaultlib "$dir/consumer.obj" \
    "$sdk/$width/lib/ovscanner.lib" /out:"$dir/consumer.exe" || fail "$width: lld-link failed"
  cp "$sdk/$width/bin/ovscanner.dll" "$dir/"
  ovscanner-wine-run "$dir/consumer.exe" </dev/null || fail "$width: the Visual C++-style program failed"
  echo "$width: ok"
done

left=$(ls -A "$work/tmp")
[ -z "$left" ] || fail "left in the temporary directory: $left"
echo "SDK ZIP: ok"
