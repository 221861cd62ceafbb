#!/bin/sh
# The README or a guide of docs/ quotes an example whole: the fenced block
# that follows the line "<!-- quoted from examples/NAME -->" must be that
# file, byte for byte, in every document that has the line, and at least one
# document must have it (a quote moved to another guide is still checked).
# Usage: check_example_quote.sh SOURCE_DIR EXAMPLE
set -eu
source=$1 example=$2
name=$(basename "$example")
marker="<!-- quoted from examples/$name -->"
quoted=$(mktemp)
trap 'rm -f "$quoted"' EXIT
found=0
for document in "$source/README.md" "$source"/docs/*.md; do
  grep -qxF "$marker" "$document" || continue
  found=1
  awk -v marker="$marker" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```$/ { exit }
    found == 2 { print }
  ' "$document" >"$quoted"
  if [ ! -s "$quoted" ]; then
    echo "$document has no block after $marker" >&2
    exit 1
  fi
  diff -u "$example" "$quoted" || {
    echo "$document's quote of examples/$name differs from the file: copy the file into the block" >&2
    exit 1
  }
done
[ "$found" -eq 1 ] || { echo "neither README.md nor docs/*.md has $marker" >&2; exit 1; }
