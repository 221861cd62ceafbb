#!/bin/sh
# examples/first_barcode against ovscan-sim, linked as COM2 of a private
# OVSCANNER_DEVICES directory the way the example's comment tells a user.
# In a cross build both programs run through the emulator's command line.
# Usage: check_first_barcode.sh FIRST_BARCODE OVSCAN_SIM WORK_DIR [EMULATOR]
set -eu
example=$1 sim=$2 work=$3 emulator=${4:-}
rm -rf "$work"
mkdir -p "$work/devices"
# shellcheck disable=SC2086 # the emulator's command line is words
$emulator "$sim" --initialised --link "$work/devices/COM2" --scan-every 200 --repeat \
  --barcode code128:EXAMPLE-42 >"$work/sim.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$work/devices/COM2" ] && break; sleep 0.05; done
# shellcheck disable=SC2086
OVSCANNER_DEVICES=$work/devices OVSCANNER_REGISTRY=$work/registry.reg $emulator "$example" 20 >"$work/out.log"
cat "$work/out.log"
grep -qx "symbology 9: EXAMPLE-42" "$work/out.log"
