#!/bin/sh
# ovscan-udev-rule against adapters that a stand-in udevadm describes: the
# rule names each by the attributes of its USB device (there at any point of
# the rules, unlike the ID_ properties of later rule files), with the dialout
# group; without udevadm it says so.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/bare"

# The walk udevadm prints: the tty, the usb-serial port, the interface, the
# USB device with its ids, then its hub (ids of its own, to be passed by).
# $1: the serial attribute line of the device ('' for none).
fake() {
  cat > "$work/bin/udevadm" <<FAKE
#!/bin/sh
[ "\$1 \$2" = "info --attribute-walk" ] || { echo "unexpected udevadm \$*" >&2; exit 9; }
cat <<'WALK'

  looking at device '/devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0':
    KERNEL=="ttyUSB0"
    SUBSYSTEM=="tty"

  looking at parent device '/devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0':
    KERNELS=="ttyUSB0"
    ATTRS{port_number}=="0"

  looking at parent device '/devices/pci0000:00/usb1/1-2/1-2:1.0':
    ATTRS{bInterfaceClass}=="ff"

  looking at parent device '/devices/pci0000:00/usb1/1-2':
    ATTRS{idProduct}=="3c4d"
    ATTRS{idVendor}=="1a2b"
    ATTRS{manufacturer}=="Maker"
$1

  looking at parent device '/devices/pci0000:00/usb1':
    ATTRS{idProduct}=="0002"
    ATTRS{idVendor}=="1d6b"
    ATTRS{serial}=="0000:00:14.0"
WALK
FAKE
  chmod +x "$work/bin/udevadm"
}

check() {  # $1 serial line, $2 the rule expected, $3 what the case is
  fake "$1"
  rule=$(PATH="$work/bin:$PATH" sh "$script" /dev/null engine 2>"$work/err") || true
  printf '%s\n' "$rule" | grep -qxF "$2" || { echo "$3: unexpected rule:"; printf '%s\n' "$rule"; cat "$work/err"; exit 1; }
}
head='SUBSYSTEM=="tty", ATTRS{idVendor}=="1a2b", ATTRS{idProduct}=="3c4d", '
tail='SYMLINK+="engine", GROUP="dialout", MODE="0660", TAG+="systemd"'
check '    ATTRS{serial}=="A1B2"' "${head}ATTRS{serial}==\"A1B2\", $tail" "with a serial number"
check '' "$head$tail" "without a serial number (not the hub's)"
check '    ATTRS{serial}=="A*1"' "$head$tail" "with a serial number udev would read as a pattern"
grep -q 'left out' "$work/err" || { echo "no word of the serial number left out"; exit 1; }

# Bad input: a name udev would mangle, a path that is no device.
if PATH="$work/bin:$PATH" sh "$script" /dev/null 'a b' 2>/dev/null; then echo "took a bad name"; exit 1; fi
if PATH="$work/bin:$PATH" sh "$script" "$work" 2>/dev/null; then echo "took a directory"; exit 1; fi

# No udevadm on the PATH: only the tools the script needs besides it.
for tool in sh sed awk head dirname; do
  ln -s "$(command -v "$tool")" "$work/bare/$tool"
done
if PATH="$work/bare" sh "$script" /dev/null 2>"$work/err"; then echo "printed a rule without udevadm"; exit 1; fi
grep -q 'udevadm is missing' "$work/err" || { echo "without udevadm it said:"; cat "$work/err"; exit 1; }
echo "ok"
