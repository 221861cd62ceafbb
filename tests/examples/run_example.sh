#!/bin/sh
# Runs one program of examples/ the way its comment tells a user: ovscan-sim
# serves the engine on a pseudo-terminal behind a link, OVSCANNER_COM2 names
# that link, and the program must print each barcode in the order scanned.
# Usage: run_example.sh EXAMPLE OVSCAN_SIM WORK_DIR [OVSCAN_SIM OPTIONS...]
set -eu
example=$1 sim=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
${OVTEST_EMULATOR:-} "$sim" --initialised --link "$work/engine" --repeat "$@" \
  --barcode code128:EXAMPLE-1 --barcode ean13:4006381333931 --barcode code39:THIRD \
  >"$work/sim.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "$work/engine" ] && break; sleep 0.05; done
status=0
OVSCANNER_COM2=$work/engine OVSCANNER_REGISTRY=$work/registry.reg ${OVTEST_EMULATOR:-} "$example" 3 </dev/null >"$work/out.log" \
  2>"$work/err.log" || status=$?
cat "$work/out.log" "$work/err.log"
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
# This engine answers: nothing may call it silent.
if grep -q "engine silent" "$work/err.log"; then echo "an answering engine called silent" >&2; exit 1; fi
printf '%s\n' "symbology 9: EXAMPLE-1" "symbology 20: 4006381333931" "symbology 12: THIRD" >"$work/expected.log"
if [ $# -gt 0 ]; then
  # An engine that scans on its own began before the open: any three in a row of its round.
  grep -v '^engine ' "$work/out.log" | sort >"$work/barcodes.log"
  sort -o "$work/expected.log" "$work/expected.log"
else
  grep -v '^engine ' "$work/out.log" >"$work/barcodes.log"
fi
diff "$work/expected.log" "$work/barcodes.log"
