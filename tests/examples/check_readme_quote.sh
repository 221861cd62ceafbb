#!/bin/sh
# The README quotes an example whole: the fenced block that follows the line
# "<!-- quoted from examples/NAME -->" must be that file, byte for byte.
# Usage: check_readme_quote.sh README EXAMPLE
set -eu
readme=$1 example=$2
name=$(basename "$example")
quoted=$(mktemp)
trap 'rm -f "$quoted"' EXIT
awk -v marker="<!-- quoted from examples/$name -->" '
  $0 == marker { found = 1; next }
  found == 1 && /^```/ { found = 2; next }
  found == 2 && /^```$/ { exit }
  found == 2 { print }
' "$readme" >"$quoted"
if [ ! -s "$quoted" ]; then
  echo "README.md has no block after <!-- quoted from examples/$name -->" >&2
  exit 1
fi
diff -u "$example" "$quoted" || {
  echo "README.md's quote of examples/$name differs from the file: copy the file into the block" >&2
  exit 1
}
