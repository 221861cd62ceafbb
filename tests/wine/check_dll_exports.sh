#!/bin/sh
# ovscanner.dll exports exactly the OVScanner… functions of include/ovscanner.h,
# undecorated, and imports nothing but system DLLs (the compiler's runtime is
# linked in).
# Usage: check_dll_exports.sh <ovscanner.dll> <source dir> <objdump>
set -e
dll="$1"; src="$2"; objdump="${3:-x86_64-w64-mingw32-objdump}"
table=$("$objdump" -p "$dll")
expected=$(grep -ohE '\bOVScanner[A-Za-z0-9_]+\(' "$src/include/ovscanner.h" | tr -d '(' | sort -u)
actual=$(printf '%s\n' "$table" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' \
  | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
status=0
if [ "$expected" != "$actual" ]; then
  echo "exports differ from include/ovscanner.h (< header, > DLL):"
  printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/ovexports.expected.$$"
  printf '%s\n' "$actual" > "${TMPDIR:-/tmp}/ovexports.actual.$$"
  diff "${TMPDIR:-/tmp}/ovexports.expected.$$" "${TMPDIR:-/tmp}/ovexports.actual.$$" || true
  rm -f "${TMPDIR:-/tmp}/ovexports.expected.$$" "${TMPDIR:-/tmp}/ovexports.actual.$$"
  status=1
fi
imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for name in $imports; do
  case "$name" in
    kernel32.dll|user32.dll|advapi32.dll|winmm.dll|msvcrt.dll) ;;
    *) echo "imports a DLL that is not the system's: $name"; status=1 ;;
  esac
done
[ $status = 0 ] && echo "$(printf '%s\n' "$actual" | wc -l) exports, exactly the functions of include/ovscanner.h"
exit $status
