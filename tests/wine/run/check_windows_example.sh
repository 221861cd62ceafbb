#!/bin/sh
# Runs the Windows guide's example word for word. The first fenced block
# after the line "<!-- run by tests/wine/run/check_windows_example.sh -->"
# (in docs/windows.md; the README or any guide of docs/ may hold it, once)
# installs the Windows build, compiles examples/windows/windows_messages.c
# with MinGW against the installed package, and in its last line runs it
# through ovscanner-wine-run against an engine with barcodes of its own. What
# that line prints must be the next block, its exit status 0, and it must
# leave nothing in the temporary directory: neither the command's prefix nor
# the engine's directory (which the engine removes only when ended cleanly).
#
# The block runs in a scratch directory that sees the Windows build as
# build-win and the source's examples/; the 32-bit suite runs it with the
# compilers of its own toolchain in place of the x86_64 ones.
# Usage: check_windows_example.sh SOURCE_DIR WINDOWS_BUILD WORK_DIR TOOLCHAIN_FILE
set -u
source=$1 build=$2 work=$3 toolchain=$4
[ -n "${OVSCAN_SIM:-}" ] && [ -n "${OVSCANNER_MODEMLINES:-}" ] || {
  echo "OVSCAN_SIM and OVSCANNER_MODEMLINES name the Linux build's engine and modem lines" >&2; exit 2; }
triplet=$(sed -n 's/^set(OV_MINGW_TRIPLET \(.*\))$/\1/p' "$toolchain")
[ -n "$triplet" ] || { echo "no MinGW triplet in $toolchain" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work/run" "$work/bin" "$work/tmp"
ln -s "$build" "$work/run/build-win"
ln -s "$source/examples" "$work/run/examples"
ln -s "$source/tools/wine/ovscanner-wine-run.sh" "$work/bin/ovscanner-wine-run"

# The commands, then what the last of them prints.
marker="<!-- run by tests/wine/run/check_windows_example.sh -->"
document=$(grep -lxF "$marker" "$source/README.md" "$source"/docs/*.md)
[ -n "$document" ] && [ "$(printf '%s\n' "$document" | wc -l)" -eq 1 ] || {
  echo "exactly one of README.md and docs/*.md must have $marker (found: ${document:-none})" >&2; exit 1; }
block() {
  awk -v marker="$marker" -v wanted="$1" '
    $0 == marker { found = 1; next }
    !found { next }
    /^```/ { if (inside) { inside = 0; if (n == wanted) exit } else { inside = 1; n++ } next }
    inside && n == wanted { print }
  ' "$document"
}
block 1 | sed "s/x86_64-w64-mingw32-/$triplet-/g" >"$work/commands.sh"
block 2 >"$work/expected"
[ -s "$work/commands.sh" ] && [ -s "$work/expected" ] || {
  echo "$document has no commands and output after $marker" >&2; exit 1; }
sed '$d' "$work/commands.sh" >"$work/build.sh"
sed -n '$p' "$work/commands.sh" >"$work/run.sh"
echo "--- the guide's commands, run in $work/run:"
cat "$work/commands.sh"

cd "$work/run" || exit 1
export PATH="$work/bin:$PATH" TMPDIR="$work/tmp"
sh -eu "$work/build.sh" </dev/null >"$work/build.log" 2>&1 || {
  cat "$work/build.log"; echo "building the example failed" >&2; exit 1; }
out=$(sh -eu "$work/run.sh" </dev/null)
status=$?
printf '%s\n' "$out" | tr -d '\r' >"$work/printed"
echo "--- printed:"
cat "$work/printed"
[ $status -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
diff -u "$work/expected" "$work/printed" || {
  echo "the example printed other than $document shows after $marker" >&2; exit 1; }
left=$(ls -A "$work/tmp")
[ -z "$left" ] || { echo "left in the temporary directory: $left" >&2; exit 1; }
