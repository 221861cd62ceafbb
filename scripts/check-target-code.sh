#!/bin/sh
# The core's target code check for a machine without the Windows cross
# compiler. CI checks target code with the Windows build (CMake preset
# "windows"): the core and the Windows half of the platform as C++03, with
# warnings as errors. Without that compiler, this script compiles the core
# against the desktop half with Debian's clang, under the flags of target code
# (cmake/CoreSources.cmake) and clang's warnings for every construct C++98
# lacks, and fails on any warning but one: the char16_t of the desktop
# typedefs of WCHAR and OVWCHAR, which stand for the terminal's 16-bit
# wchar_t.
set -e
cd "$(dirname "$0")/.."
CXX=${CLANG_CXX:-clang++}
command -v "$CXX" >/dev/null 2>&1 || sh scripts/setup.sh clang

listing=$(cmake -P cmake/CoreSources.cmake 2>&1)
options=$(printf '%s\n' "$listing" | sed -n 's/^options //p')
sources=$(printf '%s\n' "$listing" | sed -n 's/^sources //p')
[ -n "$sources" ] || { printf '%s\n' "$listing" >&2; exit 1; }

desktop_wchar="\(platform/posix/PlatformPosix\|include/ovscanner\)\.h:[0-9:]* warning: 'char16_t' type specifier"
status=0
for f in $sources; do
  # shellcheck disable=SC2086 # the options are words
  if ! out=$("$CXX" -std=c++11 -Wc++98-compat -fsyntax-only $options -DOVSCANNER_BUILDING \
        -Iinclude "$f" 2>&1) ||
     printf '%s\n' "$out" | grep ': warning: ' | grep -v "$desktop_wchar" >/dev/null; then
    printf '%s\n' "$out" >&2
    echo "target code check failed: $f" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "target code: every core source compiles as C++98 against the desktop half"
exit $status
