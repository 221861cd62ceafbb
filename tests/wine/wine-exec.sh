#!/bin/sh
# Runs one Windows program under Wine for CTest, with the modem lines of
# OVWINE_PRELOAD. Wine's standard streams go to a file that is copied out when
# the program has ended: a Wine process that outlives it (the desktop, the
# services) must not hold CTest's pipes open.
out=$(mktemp "${TMPDIR:-/tmp}/ovwine-out.XXXXXX") || exit 1
LD_PRELOAD="${OVWINE_PRELOAD:-}" ${OVWINE_WINE:-wine} "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit $status
