#!/bin/sh
# The bridge's service unit as systemd reads it: it verifies, runs as a user
# of its own in the tty's group with its queue in a state directory, reaches
# the network but no device beyond the port, and systemd-analyze rates its
# exposure below 4.
# Usage: check_bridge_unit.sh UNIT OVSCAN
set -eu
unit=$1
ovscan=$2
. "$(dirname "$0")/../support/service_unit.sh"
unit_check_begin
instance=$(unit_instance "$unit" "$ovscan" ovscan-bridge@ttyUSB0.service)
grep -q "^ExecStart=$ovscan --port /dev/%I bridge " "$instance" || { echo "no ExecStart running ovscan bridge in $unit"; exit 1; }
unit_verifies "$instance"
unit_has "$instance" 'DynamicUser=yes' 'SupplementaryGroups=dialout' 'StateDirectory=ovscan-bridge' \
  'Environment=OVSCANNER_CODEPAGE=UTF-8' 'DevicePolicy=closed' 'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6'
# The password never on the command line, where ps shows it.
if grep -qE '^ExecStart=.*--password( |=)' "$instance"; then echo "the unit puts a password on the command line"; exit 1; fi
if grep -qE '^(User=root|AmbientCapabilities=.+|DeviceAllow=/dev/uinput)' "$instance"; then
  echo "the unit gives powers the bridge does not need"; exit 1; fi
unit_exposure_below_4 "$instance"
