#!/bin/sh
# The bridge's service unit as systemd reads it: it verifies, runs as a user
# of its own in the tty's group with its queue in a state directory, reaches
# the network but no device beyond the port, and systemd-analyze rates its
# exposure below 4.
# Usage: check_bridge_unit.sh UNIT OVSCAN
set -eu
unit=$1
ovscan=$2
command -v systemd-analyze >/dev/null 2>&1 || {
  echo "NOT RUN: systemd-analyze is missing (Debian: the systemd package; scripts/setup.sh systemd)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
instance=$work/ovscan-bridge@ttyUSB0.service
sed "s|^ExecStart=[^ ]*/ovscan |ExecStart=$ovscan |" "$unit" > "$instance"
grep -q "^ExecStart=$ovscan --port /dev/%I bridge " "$instance" || { echo "no ExecStart running ovscan bridge in $unit"; exit 1; }

if ! systemd-analyze verify --man=no "$instance" >"$work/verify" 2>&1; then
  echo "systemd-analyze verify:"; cat "$work/verify"; exit 1
fi
if [ -s "$work/verify" ]; then echo "systemd-analyze verify warned:"; cat "$work/verify"; exit 1; fi

for line in 'DynamicUser=yes' 'SupplementaryGroups=dialout' 'StateDirectory=ovscan-bridge' \
    'Environment=OVSCANNER_CODEPAGE=UTF-8' 'DevicePolicy=closed' 'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6'; do
  grep -qxF "$line" "$instance" || { echo "the unit lacks $line"; exit 1; }
done
# The password never on the command line, where ps shows it.
if grep -qE '^ExecStart=.*--password( |=)' "$instance"; then echo "the unit puts a password on the command line"; exit 1; fi
if grep -qE '^(User=root|AmbientCapabilities=.+|DeviceAllow=/dev/uinput)' "$instance"; then
  echo "the unit gives powers the bridge does not need"; exit 1; fi

systemd-analyze security --offline=yes --no-pager "$instance" >"$work/security" 2>&1 || {
  echo "systemd-analyze security:"; cat "$work/security"; exit 1; }
level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security")
[ -n "$level" ] || { echo "no exposure level in:"; cat "$work/security"; exit 1; }
if ! awk -v level="$level" 'BEGIN { exit !(level < 4) }'; then
  echo "exposure $level, not below 4:"; grep '✗' "$work/security"; exit 1
fi
echo "ok (exposure $level)"
