#!/bin/sh
# Runs one program of examples/ against an engine that answers nothing
# (ovscan-sim --silent): the open still succeeds, and the program must say
# on standard error that the engine answered none of the open's commands,
# in the platform's words. The program's own exit status does not matter.
# Usage: check_silent_engine.sh EXAMPLE OVSCAN_SIM WORK_DIR [EXAMPLE ARGUMENTS...]
set -eu
example=$1 sim=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
${OVTEST_EMULATOR:-} "$sim" --initialised --silent --link "$work/engine" >"$work/sim.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "$work/engine" ] && break; sleep 0.05; done
OVSCANNER_COM2=$work/engine OVSCANNER_REGISTRY=$work/registry.reg ${OVTEST_EMULATOR:-} "$example" "$@" </dev/null \
  >"$work/out.log" 2>"$work/err.log" || true
cat "$work/out.log" "$work/err.log"
grep -q "engine silent: COM2: ($work/engine) the engine answered none of the open's 17 commands" "$work/err.log" || {
  echo "no word of the silent engine on standard error" >&2
  exit 1
}
