#!/bin/sh
# Runs the Windows test suite of a cross build under Wine, against the
# simulated engine. In order: a fresh Wine prefix; the settings Wine needs
# (COM2 to the engine's stable link, no display, no sound); the sim host; a
# wineserver for the whole run; CTest in the build; then the wineserver ends,
# with every Wine process, before the sim host closes the engine's side.
#
# The modem-lines directory holds lib/<multiarch>/libovwine-modemlines.so for
# each width (the host build's modemlines/); each Wine process loads its own
# through ld.so's $LIB. OVWINE_ARCH is win64 (the default) or win32, the
# prefix for a 32-bit DLL under 32-bit Wine.
#
# Usage: run-suite.sh <windows build> <ovwine-simhost> <modem-lines directory> [ctest arguments...]
set -u
if [ $# -lt 3 ]; then
  echo "usage: $0 <windows build> <ovwine-simhost> <modem-lines directory> [ctest arguments...]" >&2
  exit 2
fi
absolute() {
  echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}
win_build=$(cd "$1" && pwd)
simhost=$(absolute "$2")
modemlines=$(cd "$3" && pwd)
shift 3
arch=${OVWINE_ARCH:-win64}
case $arch in
  win64) multiarch=x86_64-linux-gnu ;;
  win32) multiarch=i386-linux-gnu ;;
  *) echo "OVWINE_ARCH is win64 or win32, not $arch" >&2; exit 2 ;;
esac
[ -x "$simhost" ] || { echo "no sim host: $simhost" >&2; exit 2; }
[ -f "$modemlines/lib/$multiarch/libovwine-modemlines.so" ] || {
  echo "no $arch modem lines library in $modemlines" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ovwine.XXXXXX") || exit 1
log="$work/wine.log"
host_pid=""

export WINEPREFIX="$work/prefix"
export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer at boot
export OVWINE_PRELOAD="$modemlines/\$LIB/libovwine-modemlines.so"

# Ends the wineserver with every Wine process first, then the sim host; a sim
# host that did not end cleanly fails the run, with its log.
host_status=0
finish() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  if [ -n "$host_pid" ]; then
    kill "$host_pid" 2>/dev/null
    wait "$host_pid" 2>/dev/null
    host_status=$?
    host_pid=""
    if [ $host_status -ne 0 ]; then
      echo "wine suite: the sim host ended with status $host_status" >&2
      cat "$work/simhost.log" >&2
    fi
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP PIPE

fail() {
  echo "wine suite: $1" >&2
  [ -f "$log" ] && tail -n 20 "$log" >&2
  [ -f "$work/simhost.log" ] && tail -n 20 "$work/simhost.log" >&2
  exit 1
}

# Waits up to about ten seconds for a condition; a script's pause, not the library's.
await() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && return 1
    sleep 0.1
  done
}

echo "wine suite: prefix $WINEPREFIX"
wine wineboot -i </dev/null >>"$log" 2>&1 || fail "wineboot failed"

# The dosdevices link of COM2 is remade from Ports at each server start, so
# Ports names the engine's link, which stays where it is for the whole run.
# COM7 and COM12 are the same engine, as the high port of a USB-serial
# adapter on a PC; COM9 and COM200 stay unmapped, ports that do not exist.
mkdir -p "$work/devices"
cat >"$work/settings.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"COM2"="$work/devices/COM2"
"COM7"="$work/devices/COM2"
"COM12"="$work/devices/COM2"

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Graphics"="null"
"Audio"=""
REG
wine regedit /S "Z:$work/settings.reg" </dev/null >>"$log" 2>&1 || fail "regedit failed"
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1

"$simhost" --devices "$work/devices" --port-file "$work/simhost.port" </dev/null >"$work/simhost.log" 2>&1 &
host_pid=$!
await '[ -s "$work/simhost.port" ]' || fail "the sim host did not start"
OVWINE_SIMHOST_PORT=$(cat "$work/simhost.port")
export OVWINE_SIMHOST_PORT

wineserver -p </dev/null >"$work/wineserver.log" 2>&1 || fail "wineserver did not start"
wine wineboot </dev/null >>"$log" 2>&1 || fail "wine did not start"
for port in com2 com7 com12; do
  [ "$(readlink "$WINEPREFIX/dosdevices/$port")" = "$work/devices/COM2" ] || fail "$port is not the engine's line"
done
for port in com9 com200; do
  [ ! -e "$WINEPREFIX/dosdevices/$port" ] || fail "$port is mapped: the suite needs it missing"
done

(cd "$win_build" && ctest --output-on-failure --timeout 300 "$@")
status=$?
finish
trap - EXIT
[ $host_status -eq 0 ] || status=1
exit $status
