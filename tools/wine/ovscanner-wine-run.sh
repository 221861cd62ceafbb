#!/bin/sh
# ovscanner-wine-run: runs a Windows program of yours against the simulated
# engine. It makes a fresh Wine prefix whose COM2 is the pseudo-terminal of an
# ovscan-sim started for the run, preloads the modem lines that Wine needs on
# a pseudo-terminal, runs the program, and ends Wine and the engine after it.
# The program's exit status is the command's.
#
# Usage: ovscanner-wine-run [--sim "OVSCAN-SIM OPTIONS"] [--port COMn] [--keep] PROGRAM.exe [ARGUMENTS...]
#   --sim   options of ovscan-sim, for instance "--barcode code128:OV-0042"
#   --port  the Windows port of the engine (default COM2), as the USB-serial
#           adapter of a PC would be; name it to the library as on the PC,
#           for instance OVSCANNER_COM2=COM7 ovscanner-wine-run --port COM7 ...
#   --keep  leave the prefix and the engine's log in place and print where
# A 64-bit program runs in a 64-bit prefix, a 32-bit one in a 32-bit prefix
# (Debian: wine32:i386). OVSCAN_SIM and OVSCANNER_MODEMLINES name ovscan-sim
# and the modem-lines directory when they are not where the install puts them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
sim_options=""
port=COM2
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --sim) [ $# -ge 2 ] || { echo "--sim takes the options of ovscan-sim" >&2; exit 2; }
           sim_options=$2; shift 2 ;;
    --port) [ $# -ge 2 ] || { echo "--port takes a port name such as COM7" >&2; exit 2; }
            port=$(printf '%s' "$2" | tr '[:lower:]' '[:upper:]'); shift 2
            { printf '%s' "$port" | grep -Eqx 'COM[1-9][0-9]{0,2}' && [ "${port#COM}" -le 256 ]; } || {
              echo "--port takes COM1 to COM256, not $port" >&2; exit 2; } ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -u/p' "$0" | sed -e '/^set -u/d' -e 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || {
  echo "usage: ovscanner-wine-run [--sim OPTIONS] [--port COMn] [--keep] PROGRAM.exe [ARGUMENTS...]" >&2; exit 2; }
program=$1
shift
[ -f "$program" ] || { echo "no such program: $program" >&2; exit 2; }
sim=${OVSCAN_SIM:-$here/ovscan-sim}
modemlines=${OVSCANNER_MODEMLINES:-$here/../lib/ovscanner/modemlines}
[ -x "$sim" ] || { echo "ovscan-sim not found at $sim (set OVSCAN_SIM)" >&2; exit 2; }
command -v wine >/dev/null 2>&1 || { echo "wine is not installed" >&2; exit 2; }

# The width of the program, from the machine field of its PE header.
pe_offset=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe_offset + 4)) -N2 "$program" | tr -d ' ')
case $machine in
  8664) arch=win64 multiarch=x86_64-linux-gnu ;;
  014c) arch=win32 multiarch=i386-linux-gnu ;;
  *) echo "$program is not an x86 Windows program (machine $machine)" >&2; exit 2 ;;
esac
[ -f "$modemlines/lib/$multiarch/libovwine-modemlines.so" ] || {
  echo "no $arch modem lines in $modemlines (set OVSCANNER_MODEMLINES)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ovscanner-wine.XXXXXX") || exit 1
export WINEPREFIX="$work/prefix" WINEARCH=$arch WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer at boot
sim_pid=""
server_dir=""
finish() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  # Wine keeps its server's directory, named after the prefix's device and
  # inode, in a directory of its own under TMPDIR; with the prefix gone it is litter.
  if [ -n "$server_dir" ]; then
    for dir in "${TMPDIR:-/tmp}"/wine-*/"$server_dir"; do
      [ -d "$dir" ] || continue
      rm -rf "$dir"
      rmdir "$(dirname "$dir")" 2>/dev/null
    done
  fi
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  fi
  if [ $keep = 1 ]; then
    echo "ovscanner-wine-run: kept $work (prefix, engine.log)" >&2
  else
    rm -rf "$work"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM HUP
fail() {
  echo "ovscanner-wine-run: $1" >&2
  tail -n 20 "$work/wine.log" "$work/engine.log" 2>/dev/null >&2
  exit 1
}

# shellcheck disable=SC2086 # the engine's options are words
"$sim" --link "$work/COM2" $sim_options </dev/null >"$work/engine.log" 2>&1 &
sim_pid=$!
tries=0
until [ -L "$work/COM2" ]; do
  tries=$((tries + 1))
  kill -0 "$sim_pid" 2>/dev/null && [ $tries -le 100 ] || fail "the simulated engine did not start"
  sleep 0.1
done

wine wineboot -i </dev/null >"$work/wine.log" 2>&1 || fail "wineboot failed"
server_dir=$(printf 'server-%s-%x' "$(stat -c %D "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
cat >"$work/settings.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"$port"="$work/COM2"

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Graphics"="null"
"Audio"=""
REG
wine regedit /S "Z:$work/settings.reg" </dev/null >>"$work/wine.log" 2>&1 || fail "regedit failed"
# The dosdevices link of the port is made from Ports when the server starts again.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1

LD_PRELOAD="$modemlines/\$LIB/libovwine-modemlines.so" wine "$program" "$@"
status=$?
finish
trap - EXIT
exit $status
