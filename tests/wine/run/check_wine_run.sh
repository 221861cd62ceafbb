#!/bin/sh
# Runs scan_once.exe through ovscanner-wine-run with an engine of a version
# text of its own that scans a barcode every 300 ms, and checks that the
# program read both over COM2.
# Usage: check_wine_run.sh <ovscanner-wine-run> <scan_once.exe>
set -u
[ -n "${OVSCAN_SIM:-}" ] && [ -n "${OVSCANNER_MODEMLINES:-}" ] || {
  echo "OVSCAN_SIM and OVSCANNER_MODEMLINES name the Linux build's engine and modem lines" >&2; exit 2; }
dir=$(cd "$(dirname "$2")" && pwd)
out=$(sh "$1" --sim "--version-text OVWINE-RUN-1 --scan-every 300 --repeat --barcode code128:OV-0042" "$dir/$(basename "$2")")
status=$?
printf '%s\n' "$out"
[ $status -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
printf '%s\n' "$out" | grep -q "^scan_once: version .*OVWINE-RUN-1" || { echo "not the engine's version" >&2; exit 1; }
printf '%s\n' "$out" | grep -q "^scan_once: symbology [0-9]*, OV-0042" || { echo "not the engine's barcode" >&2; exit 1; }
