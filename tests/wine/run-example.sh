#!/bin/bash
# examples/windows/windows_messages.c under Wine against the suite's simulated
# engine: the sim host queues three barcodes on a fresh engine, and the
# program must print them in order, one per serial trigger frame.
# Usage: run-example.sh WINDOWS_MESSAGES_EXE
set -eu -o pipefail
example=$1
[ -n "${OVWINE_SIMHOST_PORT:-}" ] || { echo "run by tests/wine/run-suite.sh, which starts the sim host" >&2; exit 1; }
exec 3<>"/dev/tcp/127.0.0.1/$OVWINE_SIMHOST_PORT"

sim() {
  local reply
  printf '%s\n' "$1" >&3
  IFS= read -r reply <&3
  reply=${reply%$'\r'}
  case $reply in
  OK*) ;;
  *) echo "sim host: $1: $reply" >&2; exit 1 ;;
  esac
}
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

sim "RESET initialised"
sim "BARCODE 9 $(hex EXAMPLE-1)"
sim "BARCODE 20 $(hex 4006381333931)"
sim "BARCODE 12 $(hex THIRD)"
# wine-exec.sh merges the program's streams with Wine's own messages.
all=$(sh "$(dirname "$0")/wine-exec.sh" "$example" 3 | tr -d '\r')
echo "$all"
out=$(printf '%s\n' "$all" | grep -v '^ERROR: ld.so:' || true)
expected=$(printf '%s\n' "symbology 9: EXAMPLE-1" "symbology 20: 4006381333931" "symbology 12: THIRD")
[ "$out" = "$expected" ] || { echo "expected:"; echo "$expected"; exit 1; }
