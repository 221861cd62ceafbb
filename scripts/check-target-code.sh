#!/bin/sh
# Compiles the core as the terminal's compilers take it: C++03, no exceptions,
# no RTTI, against the Windows half of the platform header, with Debian's
# Windows cross compiler. Every source of src/ but the desktop platform.
set -e
cd "$(dirname "$0")/.."
CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++}
command -v "$CXX" >/dev/null 2>&1 || sh scripts/setup.sh g++-mingw-w64-x86-64
status=0
for f in $(find src -name '*.cpp' -not -path 'src/platform/posix/*' | sort); do
  if ! "$CXX" -std=c++03 -fno-exceptions -fno-rtti -fsyntax-only -Wall -Wextra -Werror \
       -Wno-unused-parameter -DOVSCANNER_BUILDING -Iinclude "$f"; then
    echo "target code check failed: $f" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "target code: every core source compiles as C++03 for Windows"
exit $status
