#!/bin/sh
# Builds the Debian packages with CPack, unpacks them into a scratch root and
# builds the installed-package consumer against that root with find_package
# and with pkg-config, and the C examples; runs the tools and imports the
# Python module from it.
# lintian reports on the packages when it is installed (not an error: its
# remaining remarks are listed in docs/installing.md).
# Usage: scripts/build-packages.sh [BUILD_DIR]   (default build-deb; packages in BUILD_DIR/packages)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-deb}
sh scripts/setup.sh dpkg-dev fakeroot file pkgconf lintian >/dev/null

# Debian's hardening flags, as a Debian build would use them.
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --preset deb -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" >/dev/null
rm -rf "$build/packages" "$build"/*.deb
(cd "$build" && cpack >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
mkdir -p "$build/packages"
mv "$build"/*.deb "$build/packages/"
ls "$build"/packages/*.deb

echo "--- contents"
for deb in "$build"/packages/*.deb; do
  echo "$(basename "$deb"):"
  dpkg-deb -f "$deb" Package Version Architecture Depends Section | sed 's/^/  /'
  dpkg-deb -c "$deb" | awk '$NF !~ /\/$/ {print "    " $NF}'
done

echo "--- unpacked into a scratch root"
root=$PWD/$build/root
rm -rf "$root"
for deb in "$build"/packages/*.deb; do dpkg-deb -x "$deb" "$root"; done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch
for file in "$libdir/libovscanner.so.1" usr/include/ovscanner.h usr/bin/ovscan usr/bin/ovscanner-demo \
            usr/share/man/man1/ovscanner-demo.1.gz \
            usr/share/doc/libovscanner1/copyright usr/lib/python3/dist-packages/ovscanner/__init__.py; do
  case $file in /*) ;; *) file=$root/$file ;; esac
  [ -e "$file" ] || { echo "not in the packages: $file" >&2; exit 1; }
done
[ "$(readelf -d "$libdir/libovscanner.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libovscanner.so.1 ]
LD_LIBRARY_PATH=$libdir "$root/usr/bin/ovscan" --version
LD_LIBRARY_PATH=$libdir "$root/usr/bin/ovscan-sim" --version
# The demonstration, packaged, runs its whole session against the packaged library.
LD_LIBRARY_PATH=$libdir "$root/usr/bin/ovscanner-demo" >"$build/demo.log" 2>&1 || {
  cat "$build/demo.log" >&2; echo "the packaged ovscanner-demo failed" >&2; exit 1; }
echo "ovscanner-demo: $(tail -n 1 "$build/demo.log")"
OVSCANNER_LIBRARY=$libdir/libovscanner.so.1 PYTHONPATH=$root/usr/lib/python3/dist-packages \
  python3 -c 'import ovscanner; print("python3-ovscanner", ovscanner.__version__)'

# The consumer, against the scratch root alone.
work=$PWD/$build/consumer
rm -rf "$work"
mkdir -p "$work"
cmake -S tests/install -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_ROOT_PATH="$root" \
  >"$work/configure.log"
cmake --build "$work/cmake" >"$work/build.log"
LD_LIBRARY_PATH=$libdir "$work/cmake/consumer"
# ovscanner.pc finds its prefix relative to itself, inside the scratch root,
# without a sysroot (which pkg-config would put a second time before a path
# that holds a space). It writes such a space (this tree's) as "\ ", for a
# shell that reads its words as a Makefile's command line does: eval reads
# them so.
export PKG_CONFIG_PATH=$libdir/pkgconfig
eval "set -- $(pkg-config --cflags --libs ovscanner)"
cc tests/install/consumer.c -o "$work/consumer-pc" "$@"
LD_LIBRARY_PATH=$libdir "$work/consumer-pc"
# Every C example builds against the packages as it stands.
for example in examples/*.c; do
  [ -e "$example" ] || continue
  cc -Wall -Wextra -Werror "$example" -o "$work/$(basename "$example" .c)" "$@"
  echo "built against the packages: $example"
done
# One of them, with the packaged library and simulated engine, prints a
# barcode's characters as UTF-8.
LD_LIBRARY_PATH=$libdir sh tests/examples/check_utf8_barcode.sh "$work/linux_messages" "$root/usr/bin/ovscan-sim" \
  "$work/utf8" 1

if command -v lintian >/dev/null 2>&1; then
  echo "--- lintian"
  lintian --tag-display-limit 0 "$build"/packages/*.deb || true
fi
