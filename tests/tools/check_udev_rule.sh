#!/bin/sh
# ovscan-udev-rule against an adapter that a stand-in udevadm describes: the
# rule names it by its ids and serial number, with the dialout group.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/udevadm" <<'FAKE'
#!/bin/sh
printf 'DEVNAME=/dev/ttyUSB0\nID_VENDOR_ID=1a2b\nID_MODEL_ID=3c4d\nID_SERIAL_SHORT=A1B2\n'
FAKE
chmod +x "$work/udevadm"
rule=$(PATH="$work:$PATH" sh "$script" /dev/null engine)
expected='SUBSYSTEM=="tty", ENV{ID_VENDOR_ID}=="1a2b", ENV{ID_MODEL_ID}=="3c4d", ENV{ID_SERIAL_SHORT}=="A1B2", SYMLINK+="engine", GROUP="dialout", MODE="0660", TAG+="systemd"'
printf '%s\n' "$rule" | grep -qxF "$expected" || { echo "unexpected rule:"; printf '%s\n' "$rule"; exit 1; }
# Bad input: a name udev would mangle, a path that is no device.
if PATH="$work:$PATH" sh "$script" /dev/null 'a b' 2>/dev/null; then echo "took a bad name"; exit 1; fi
if PATH="$work:$PATH" sh "$script" "$work" 2>/dev/null; then echo "took a directory"; exit 1; fi
echo "ok"
