#!/bin/sh
# Runs one program of examples/ against ovscan-sim sending barcodes of bytes
# above 0x7F, the library reading them in a given code page: the program must
# print each barcode's characters as UTF-8, byte for byte, whatever the code
# page the engine's bytes came in (and U+FFFD for a byte that is no UTF-8).
# Usage: check_utf8_barcode.sh EXAMPLE OVSCAN_SIM WORK_DIR EXAMPLE_ARGUMENT [OVSCAN_SIM OPTIONS...]
set -eu
example=$1 sim=$2 work=$3 argument=$4
shift 4
rm -rf "$work"
mkdir -p "$work"
sim_options=$*
failed=0
cases=0
sim_pid=""
trap '[ -z "$sim_pid" ] || { kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; } || true' EXIT

# One case: the library's code page, the barcode as ovscan-sim takes it
# (\xNN is a byte), and the expected UTF-8 as printf's octal escapes.
check() {
  codepage=$1 barcode=$2 expected=$3
  cases=$((cases + 1))
  dir=$work/$cases-$codepage
  mkdir -p "$dir"
  # shellcheck disable=SC2086 # the simulator's options are words
  ${OVTEST_EMULATOR:-} "$sim" --initialised --link "$dir/engine" --repeat $sim_options --barcode "code128:$barcode" \
    >"$dir/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 200); do [ -e "$dir/engine" ] && break; sleep 0.05; done
  status=0
  OVSCANNER_CODEPAGE=$codepage OVSCANNER_COM2=$dir/engine OVSCANNER_REGISTRY=$dir/registry.reg \
    ${OVTEST_EMULATOR:-} "$example" "$argument" </dev/null >"$dir/out.log" 2>"$dir/err.log" || status=$?
  kill $sim_pid 2>/dev/null || true
  wait $sim_pid 2>/dev/null || true
  sim_pid=""
  # shellcheck disable=SC2059 # the expected text is made of printf's escapes
  printf "symbology 9: $expected\n" >"$dir/expected.log"
  grep '^symbology ' "$dir/out.log" >"$dir/barcodes.log" || true
  if [ "$status" -ne 0 ] || ! cmp -s "$dir/expected.log" "$dir/barcodes.log"; then
    echo "$codepage, barcode $barcode: exit status $status; expected, then printed (od -c):" >&2
    od -c "$dir/expected.log" >&2
    od -c "$dir/barcodes.log" >&2
    cat "$dir/err.log" >&2
    failed=1
  fi
}

check UTF-8 'caf\xC3\xA9 \xE2\x82\xAC5 \xF0\x9F\x98\x80 Stra\xC3\x9Fe' 'caf\303\251 \342\202\2545 \360\237\230\200 Stra\303\237e'
check UTF-8 'a\xFFb' 'a\357\277\275b'
check Windows-1252 'caf\xE9 \x805 Stra\xDFe' 'caf\303\251 \342\202\2545 Stra\303\237e'
check ISO-8859-1 'caf\xE9 \xB5' 'caf\303\251 \302\265'
[ "$failed" -eq 0 ] && echo "every barcode printed as UTF-8"
exit "$failed"
