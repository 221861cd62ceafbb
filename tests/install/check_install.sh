#!/bin/sh
# Installs the build into a fresh prefix and builds the consumer against it,
# once with find_package and once with pkg-config, and runs both.
# In a cross build the programs run through the emulator's command line.
# Usage: check_install.sh BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR C_COMPILER [SANITIZERS] [EMULATOR]
set -eu
build=$1 source=$2 work=$3 cc=$4 sanitize=${5:-} emulator=${6:-}
flags=""
[ -n "$sanitize" ] && flags="-fsanitize=$sanitize"

command -v pkg-config >/dev/null 2>&1 || sh "$(dirname "$0")/../../scripts/setup.sh" pkgconf

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

for file in include/ovscanner.h include/ovplatform.h include/ovcatalog.h bin/ovscan bin/ovscan-sim \
    bin/ovscanner-demo; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
# Every installed command has its manual page, as Debian's policy wants.
for command in "$prefix"/bin/*; do
  page=$prefix/share/man/man1/$(basename "$command").1.gz
  [ -f "$page" ] || { echo "no manual page for bin/$(basename "$command"): share/man/man1/$(basename "$page")" >&2; exit 1; }
done
# The installed tools find the installed library.
# shellcheck disable=SC2086
$emulator "$prefix/bin/ovscan" --help >/dev/null
# shellcheck disable=SC2086
$emulator "$prefix/bin/ovscan-sim" --help >/dev/null
# shellcheck disable=SC2086
$emulator "$prefix/bin/ovscanner-demo" --help >/dev/null
# Where the build made the modem lines, ovscanner-wine-run comes with them.
if [ -d "$build/modemlines" ]; then
  for file in bin/ovscanner-wine-run lib/ovscanner/modemlines/lib/x86_64-linux-gnu/libovwine-modemlines.so; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
  done
  "$prefix/bin/ovscanner-wine-run" --help | grep -q "^Usage: ovscanner-wine-run"
fi

echo "--- find_package(ovscanner)"
cmake -S "$source" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log"
cmake --build "$work/consumer" >"$work/build.log"
# shellcheck disable=SC2086
$emulator "$work/consumer/consumer"

echo "--- pkg-config ovscanner"
pc=$(find "$prefix" -name ovscanner.pc)
[ -n "$pc" ] || { echo "no ovscanner.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
# pkg-config writes a space in a path as "\ ", for a shell that reads its
# words as a Makefile's command line does: eval reads them so, plain word
# splitting would cut the path in two.
eval "set -- $(pkg-config --cflags --libs ovscanner)"
eval "libdir=$(pkg-config --variable=libdir ovscanner)"
# shellcheck disable=SC2086 # the sanitizer flags are words
"$cc" $flags "$source/consumer.c" -o "$work/consumer-pc" "$@" -Wl,-rpath,"$libdir"
# shellcheck disable=SC2086
$emulator "$work/consumer-pc"
[ "$(pkg-config --modversion ovscanner)" = "$(sed -n 's/^Version: //p' "$pc")" ]
