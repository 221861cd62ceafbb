#!/bin/sh
# The library's dynamic symbol table holds exactly the functions of the
# public headers: every OVScanner… export, the desktop host API and the
# catalogue of the library's tables.
set -e
lib="$1"; src="$2"
expected=$(grep -ohE '\b(OVScanner|OVPlatform|OVCatalog)[A-Za-z0-9_]+\(' "$src/include/ovscanner.h" \
  "$src/include/ovplatform.h" "$src/include/ovcatalog.h" \
  | tr -d '(' | sort -u)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from the headers:"
  printf '%s\n' "$expected" > /tmp/ovexports.expected.$$
  printf '%s\n' "$actual" > /tmp/ovexports.actual.$$
  diff /tmp/ovexports.expected.$$ /tmp/ovexports.actual.$$ || true
  rm -f /tmp/ovexports.expected.$$ /tmp/ovexports.actual.$$
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) exports, all declared in the public headers"
