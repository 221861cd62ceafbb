# What the checks of the service units share (sourced by them): an instance
# of a templated unit running the ovscan just built, systemd-analyze verify
# with no warning, and an exposure rating below 4.
# Each function exits the check with its words when the unit fails it.

# Exits 77 (not run) without systemd-analyze; else sets $work, removed at exit.
unit_check_begin() {
  command -v systemd-analyze >/dev/null 2>&1 || {
    echo "NOT RUN: systemd-analyze is missing (Debian: the systemd package; scripts/setup.sh systemd)"; exit 77; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# unit_instance UNIT OVSCAN NAME: the unit as instance $work/NAME, its
# ExecStart running OVSCAN; prints the instance's path.
unit_instance() {
  sed "s|^ExecStart=[^ ]*/ovscan |ExecStart=$2 |" "$1" > "$work/$3"
  echo "$work/$3"
}

# Every directive known and the command there; warnings come out with a zero exit too.
unit_verifies() {
  if ! systemd-analyze verify --man=no "$1" >"$work/verify" 2>&1; then
    echo "systemd-analyze verify:"; cat "$work/verify"; exit 1
  fi
  if [ -s "$work/verify" ]; then echo "systemd-analyze verify warned:"; cat "$work/verify"; exit 1; fi
}

# unit_has INSTANCE LINE...: each line as it stands.
unit_has() {
  instance=$1
  shift
  for line in "$@"; do
    grep -qxF "$line" "$instance" || { echo "the unit lacks $line"; exit 1; }
  done
}

# The exposure systemd-analyze rates, below 4; prints "ok (exposure N)".
unit_exposure_below_4() {
  systemd-analyze security --offline=yes --no-pager "$1" >"$work/security" 2>&1 || {
    echo "systemd-analyze security:"; cat "$work/security"; exit 1; }
  level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security")
  [ -n "$level" ] || { echo "no exposure level in:"; cat "$work/security"; exit 1; }
  if ! awk -v level="$level" 'BEGIN { exit !(level < 4) }'; then
    echo "exposure $level, not below 4:"; grep '✗' "$work/security"; exit 1
  fi
  echo "ok (exposure $level)"
}
