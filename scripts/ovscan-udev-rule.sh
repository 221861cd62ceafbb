#!/bin/sh
# Prints the udev rule that names the engine's adapter now on PORT: the same
# stable name (default ovscanner0) and the dialout group, at every plug-in.
#   ovscan-udev-rule /dev/ttyUSB0 | sudo tee /etc/udev/rules.d/60-ovscanner.rules
# The rule matches the USB device's attributes, there whatever rules run before it.
set -eu
usage="usage: ovscan-udev-rule PORT [NAME]   (e.g. /dev/ttyUSB0 ovscanner0)"
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "$usage" >&2; exit 1; }
port=$1
name=${2:-ovscanner0}
case $name in
  *[!A-Za-z0-9_-]*|'') echo "ovscan-udev-rule: NAME takes letters, digits, - and _ only" >&2; exit 1 ;;
esac
[ -c "$port" ] || { echo "ovscan-udev-rule: $port is not a character device (is the adapter plugged in?)" >&2; exit 2; }
command -v udevadm >/dev/null 2>&1 || { echo "ovscan-udev-rule: udevadm is missing (it comes with the udev package)" >&2; exit 2; }
walk=$(udevadm info --attribute-walk --name="$port") || { echo "ovscan-udev-rule: udevadm knows no $port" >&2; exit 2; }
# The attributes of the nearest parent that is a USB device (the first that
# has an idVendor): the adapter itself, not its hub.
usb_attribute() {
  printf '%s\n' "$walk" | awk -v want="$1" '
    /looking at/ { if (found) exit; value = ""; next }
    match($0, /ATTRS\{[A-Za-z]+\}=="/) {
      key = substr($0, RSTART + 6, RLENGTH - 10); rest = substr($0, RSTART + RLENGTH)
      sub(/"[ \t]*$/, "", rest)
      if (key == "idVendor") found = 1
      if (key == want) value = rest
    }
    END { if (found) print value }'
}
vendor=$(usb_attribute idVendor)
model=$(usb_attribute idProduct)
serial=$(usb_attribute serial)
[ -n "$vendor" ] && [ -n "$model" ] || { echo "ovscan-udev-rule: $port is no USB adapter (no vendor and product id)" >&2; exit 2; }
case $serial in
  *[]\"\\*?[\|\&]*)
    # udev would read it as a pattern: the ids alone name the adapter.
    echo "ovscan-udev-rule: the serial number $serial is left out of the rule (it has characters udev reads as a pattern)" >&2
    serial="" ;;
esac
serial_match=""
[ -z "$serial" ] || serial_match="ATTRS{serial}==\"$serial\", "
# Installed: share/ovscanner next to bin; in the source tree: dist/udev.
here=$(dirname "$0")
template=$here/../share/ovscanner/60-ovscanner.rules.in
[ -f "$template" ] || template=$here/../dist/udev/60-ovscanner.rules.in
sed -e "s|@NAME@|$name|g" -e "s|@VENDOR@|$vendor|g" -e "s|@MODEL@|$model|g" -e "s|@SERIAL_MATCH@|$serial_match|g" "$template"
