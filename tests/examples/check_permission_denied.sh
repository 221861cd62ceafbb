#!/bin/sh
# An open refused for want of permission names what to do: the group to join
# when the group may use the tty, the owner when only it may. Run as root,
# the example opens the engine's tty as the user nobody; otherwise skipped.
#
# nobody may not reach the build tree (a clone in a folder only root may
# enter, such as one of mktemp -d or /root), so what nobody runs or opens —
# the example, the library at the same place relative to it as in the build
# tree (the example finds it through $ORIGIN), the engine's link and the
# registry — is copied into a directory of its own that nobody may enter.
# Usage: check_permission_denied.sh EXAMPLE LIBRARY BUILD_DIR OVSCAN_SIM WORK_DIR
set -eu
example=$1 library=$2 build=$3 sim=$4 work=$5
[ "$(id -u)" -eq 0 ] || { echo "NOT RUN: needs root to open the tty as another user"; exit 77; }
command -v setpriv >/dev/null || { echo "NOT RUN: no setpriv to run the example as nobody"; exit 77; }
getent group dialout >/dev/null || { echo "NOT RUN: no dialout group"; exit 77; }
rm -rf "$work"
mkdir -p "$work"

as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}

# The first temporary folder that nobody can reach (TMPDIR itself may sit in
# a private folder) and run programs from (one mounted noexec cannot).
stage=""
trap '[ -z "$stage" ] || rm -rf "$stage"' EXIT
for parent in "${TMPDIR:-/tmp}" /tmp /var/tmp /dev/shm; do
  [ -d "$parent" ] || continue
  if command -v findmnt >/dev/null; then
    case ",$(findmnt -no OPTIONS -T "$parent")," in *,noexec,*) continue ;; esac
  fi
  stage=$(mktemp -d "$parent/ovscanner-nobody.XXXXXX") || { stage=""; continue; }
  chmod 755 "$stage"
  if as_nobody test -x "$stage"; then
    break
  fi
  rm -rf "$stage"
  stage=""
done
[ -n "$stage" ] || {
  echo "NOT RUN: no temporary folder here that the user nobody may enter and run programs from" \
    "(tried \$TMPDIR, /tmp, /var/tmp, /dev/shm)"
  exit 77
}
for file in "$example" "$library"; do
  case $file in
    "$build"/*) ;;
    *) echo "$file is not in the build tree $build" >&2; exit 1 ;;
  esac
  copy=$stage/${file#"$build"/}
  mkdir -p "$(dirname "$copy")"
  cp -L "$file" "$copy"
done
chmod -R go+rX "$stage"
staged_example=$stage/${example#"$build"/}
mkdir "$stage/nobody"
chown 65534:65534 "$stage/nobody"
as_nobody test -x "$staged_example" || { echo "nobody cannot run $staged_example" >&2; exit 1; }

${OVTEST_EMULATOR:-} "$sim" --initialised --link "$stage/engine" >"$work/sim.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true; rm -rf "$stage"' EXIT
for _ in $(seq 200); do [ -e "$stage/engine" ] && break; sleep 0.05; done
tty=$(readlink "$stage/engine")

open_as_nobody() {
  # shellcheck disable=SC2086 # the emulator's command line is words
  OVSCANNER_COM2=$stage/engine OVSCANNER_REGISTRY=$stage/nobody/registry.reg \
    as_nobody ${OVTEST_EMULATOR:-} "$staged_example" 1 </dev/null 2>&1 && return 1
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
