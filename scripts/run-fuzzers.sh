#!/bin/sh
# Builds the libFuzzer harnesses (preset fuzz: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (default 25) over
# its seed corpus, tests/fuzz/corpus/<name>. Any finding fails the run; the
# input that caused it is kept in build-fuzz/findings/<name>/. The inputs that
# each run found interesting stay in build-fuzz/corpus/<name> for the next run
# (but those of the slow setup getters).
# Usage: scripts/run-fuzzers.sh [name...]   (default: every harness)
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-25}
jobs=${JOBS:-$(nproc)}
names=${*:-"inbound_framer replies setup_getters reg_file line_settings"}

sh scripts/setup.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# Longest input worth trying: the framer must fill its 1 KiB buffer and more.
max_len() {
  case $1 in
    inbound_framer) echo 4096 ;;
    reg_file) echo 8192 ;;
    replies | setup_getters) echo 2048 ;;
    *) echo 512 ;;
  esac
}

failed=""
for name in $names; do
  work=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  # The setup getters take a third of a second an input, and libFuzzer reads
  # its whole corpus before the time limit counts: they start from the seeds.
  [ "$name" = setup_getters ] && rm -rf "$work"
  mkdir -p "$work" "$findings"
  echo "== fuzz_$name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      build-fuzz/tests/fuzz/fuzz_"$name" -max_total_time="$seconds" -max_len="$(max_len "$name")" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" tests/fuzz/corpus/"$name" >build-fuzz/fuzz_"$name".log 2>&1; then
    tail -n 40 build-fuzz/fuzz_"$name".log
    failed="$failed $name"
  else
    grep -E '^(Done|stat::number_of_executed_units)' build-fuzz/fuzz_"$name".log || true
  fi
done
if [ -n "$failed" ]; then
  echo "fuzzers with findings:$failed (inputs in build-fuzz/findings/)" >&2
  exit 1
fi
