#!/bin/sh
# An open refused for want of permission names what to do: the group to join
# when the group may use the tty, the owner when only it may. Run as root,
# the example opens the engine's tty as the user nobody; otherwise skipped.
# Usage: check_permission_denied.sh EXAMPLE OVSCAN_SIM WORK_DIR
set -eu
example=$1 sim=$2 work=$3
[ "$(id -u)" -eq 0 ] || { echo "needs root to open the tty as another user"; exit 77; }
command -v setpriv >/dev/null || { echo "no setpriv"; exit 77; }
getent group dialout >/dev/null || { echo "no dialout group"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
chmod 777 "$work"
${OVTEST_EMULATOR:-} "$sim" --initialised --link "$work/engine" >"$work/sim.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "$work/engine" ] && break; sleep 0.05; done
tty=$(readlink "$work/engine")

open_as_nobody() {
  OVSCANNER_COM2=$work/engine OVSCANNER_REGISTRY=$work/registry.reg \
    setpriv --reuid=65534 --regid=65534 --clear-groups ${OVTEST_EMULATOR:-} "$example" 1 </dev/null 2>&1 && return 1
  return 0
}

chmod 600 "$tty"
out=$(open_as_nobody) || { echo "the open worked"; exit 1; }
echo "$out"
echo "$out" | grep -q "permission denied: only its owner may open the tty (mode 600)"

chgrp dialout "$tty"
chmod 660 "$tty"
out=$(open_as_nobody) || { echo "the open worked"; exit 1; }
echo "$out"
echo "$out" | grep -q "permission denied: the tty belongs to the group dialout; join it (sudo usermod -aG dialout \$USER)"
