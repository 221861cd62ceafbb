#!/bin/sh
# examples/first_barcode against ovscan-sim, linked as COM2 of a private
# OVSCANNER_DEVICES directory the way the example's comment tells a user.
# Usage: check_first_barcode.sh FIRST_BARCODE OVSCAN_SIM WORK_DIR
set -eu
example=$1 sim=$2 work=$3
rm -rf "$work"
mkdir -p "$work/devices"
"$sim" --initialised --link "$work/devices/COM2" --scan-every 200 --repeat \
  --barcode code128:EXAMPLE-42 >"$work/sim.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$work/devices/COM2" ] && break; sleep 0.05; done
OVSCANNER_DEVICES=$work/devices OVSCANNER_REGISTRY=$work/registry.reg "$example" 20 >"$work/out.log"
cat "$work/out.log"
grep -qx "symbology 9: EXAMPLE-42" "$work/out.log"
