#!/bin/sh
# Prints the udev rule that names the engine's adapter now on PORT: the same
# stable name (default ovscanner0) and the dialout group, at every plug-in.
#   ovscan-udev-rule /dev/ttyUSB0 | sudo tee /etc/udev/rules.d/60-ovscanner.rules
set -eu
usage="usage: ovscan-udev-rule PORT [NAME]   (e.g. /dev/ttyUSB0 ovscanner0)"
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "$usage" >&2; exit 1; }
port=$1
name=${2:-ovscanner0}
case $name in
  *[!A-Za-z0-9_-]*|'') echo "ovscan-udev-rule: NAME takes letters, digits, - and _ only" >&2; exit 1 ;;
esac
[ -c "$port" ] || { echo "ovscan-udev-rule: $port is not a character device (is the adapter plugged in?)" >&2; exit 2; }
props=$(udevadm info --query=property --name="$port") || { echo "ovscan-udev-rule: udevadm knows no $port" >&2; exit 2; }
value() { printf '%s\n' "$props" | sed -n "s/^$1=//p" | head -n 1; }
vendor=$(value ID_VENDOR_ID)
model=$(value ID_MODEL_ID)
serial=$(value ID_SERIAL_SHORT)
[ -n "$vendor" ] && [ -n "$model" ] || { echo "ovscan-udev-rule: $port is no USB adapter (no vendor and model id)" >&2; exit 2; }
serial_match=""
[ -z "$serial" ] || serial_match="ENV{ID_SERIAL_SHORT}==\"$serial\", "
# Installed: share/ovscanner next to bin; in the source tree: dist/udev.
here=$(dirname "$0")
template=$here/../share/ovscanner/60-ovscanner.rules.in
[ -f "$template" ] || template=$here/../dist/udev/60-ovscanner.rules.in
sed -e "s|@NAME@|$name|g" -e "s|@VENDOR@|$vendor|g" -e "s|@MODEL@|$model|g" -e "s|@SERIAL_MATCH@|$serial_match|g" "$template"
