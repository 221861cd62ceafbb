#!/bin/sh
# Runs `make test` beside a processor hog on every core (Debian's stress-ng),
# to show that no timing in the suite depends on an idle machine.
# Usage: scripts/run-suite-loaded.sh [make arguments...]
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh stress-ng
cores=$(nproc)
# Bounded, so that a hog never outlives an interrupted run by long.
stress-ng --cpu "$cores" --cpu-method matrixprod --timeout 3600s --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null || true' EXIT INT TERM
echo "stress-ng: $cores workers beside the suite"
make test "$@"
