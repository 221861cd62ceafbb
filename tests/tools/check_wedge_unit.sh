#!/bin/sh
# The wedge's service unit as systemd reads it: it verifies (every directive
# known, the command there), it runs as a user of its own in the groups of
# its devices with the library reading UTF-8, and systemd-analyze rates its
# exposure below 4 (the unit as root, unconfined, rated 8.8).
# Usage: check_wedge_unit.sh UNIT OVSCAN
set -eu
unit=$1
ovscan=$2
. "$(dirname "$0")/../support/service_unit.sh"
unit_check_begin
instance=$(unit_instance "$unit" "$ovscan" ovscan-wedge@ttyUSB0.service)
grep -q "^ExecStart=$ovscan " "$instance" || { echo "no ExecStart running ovscan in $unit"; exit 1; }
unit_verifies "$instance"
unit_has "$instance" 'DynamicUser=yes' 'SupplementaryGroups=dialout input' 'Environment=OVSCANNER_CODEPAGE=UTF-8'
if grep -qE '^(User=root|AmbientCapabilities=.+)' "$instance"; then echo "the unit gives root's powers"; exit 1; fi
unit_exposure_below_4 "$instance"
