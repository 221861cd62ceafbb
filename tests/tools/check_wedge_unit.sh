#!/bin/sh
# The wedge's service unit as systemd reads it: it verifies (every directive
# known, the command there), it runs as a user of its own in the groups of
# its devices with the library reading UTF-8, and systemd-analyze rates its
# exposure below 4 (the unit as root, unconfined, rated 8.8).
# Usage: check_wedge_unit.sh UNIT OVSCAN
set -eu
unit=$1
ovscan=$2
command -v systemd-analyze >/dev/null 2>&1 || {
  echo "NOT RUN: systemd-analyze is missing (Debian: the systemd package; scripts/setup.sh systemd)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An instance of the template, running the ovscan just built.
instance=$work/ovscan-wedge@ttyUSB0.service
sed "s|^ExecStart=[^ ]*/ovscan |ExecStart=$ovscan |" "$unit" > "$instance"
grep -q "^ExecStart=$ovscan " "$instance" || { echo "no ExecStart running ovscan in $unit"; exit 1; }

if ! systemd-analyze verify --man=no "$instance" >"$work/verify" 2>&1; then
  echo "systemd-analyze verify:"; cat "$work/verify"; exit 1
fi
# Warnings come out with a zero exit too.
if [ -s "$work/verify" ]; then echo "systemd-analyze verify warned:"; cat "$work/verify"; exit 1; fi

for line in 'DynamicUser=yes' 'SupplementaryGroups=dialout input' 'Environment=OVSCANNER_CODEPAGE=UTF-8'; do
  grep -qxF "$line" "$instance" || { echo "the unit lacks $line"; exit 1; }
done
if grep -qE '^(User=root|AmbientCapabilities=.+)' "$instance"; then echo "the unit gives root's powers"; exit 1; fi

systemd-analyze security --offline=yes --no-pager "$instance" >"$work/security" 2>&1 || {
  echo "systemd-analyze security:"; cat "$work/security"; exit 1; }
level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security")
[ -n "$level" ] || { echo "no exposure level in:"; cat "$work/security"; exit 1; }
if ! awk -v level="$level" 'BEGIN { exit !(level < 4) }'; then
  echo "exposure $level, not below 4:"; grep '✗' "$work/security"; exit 1
fi
echo "ok (exposure $level)"
