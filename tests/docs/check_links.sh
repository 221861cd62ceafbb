#!/bin/sh
# The README, the guides of docs/ and the reference's main page link to one
# another and to files of the source tree: each relative link must name a
# file that is there, and a link to a section ("#naming-the-port",
# "linux-c.md#why-an-open-failed") a heading of that file, labelled as
# docs/heading-labels.awk labels it for the reference (as a forge does).
# Links inside code are not links.
# Usage: check_links.sh SOURCE_DIR
set -eu
source=$1
labels=$source/docs/heading-labels.awk
broken=$(mktemp)
trap 'rm -f "$broken"' EXIT
for document in "$source/README.md" "$source"/docs/*.md "$source/docs/mainpage.dox"; do
  dir=$(dirname "$document")
  awk '
    /^```/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^) ]+\)/)) {
        print substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
      }
    }
  ' "$document" | while read -r target; do
    case $target in *://*|mailto:*) continue ;; esac
    file=${target%%#*}
    path=$document
    [ -z "$file" ] || path=$dir/$file
    if [ ! -e "$path" ]; then
      echo "$document links to $target: there is no $file" >>"$broken"
      continue
    fi
    case $target in
      *#*) anchor=${target#*#}
           awk -f "$labels" "$path" | grep -qF "{#$anchor}" ||
             echo "$document links to $target: no heading of $path has the label $anchor" >>"$broken" ;;
    esac
  done
done
if [ -s "$broken" ]; then
  cat "$broken" >&2
  exit 1
fi
