#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan and UBSan: the fuzz preset) and runs each for the
# given number of seconds, starting from its seed corpus in tests/fuzz/corpus/NAME: the seeds and
# the inputs of past findings are replayed first, so a finding once fixed stays fixed. New inputs
# go to a scratch folder; a crash leaves its input in build/fuzz/findings and fails the script.
#
#   scripts/fuzz.sh SECONDS [HARNESS...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [HARNESS...]}
shift
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    harnesses+=("$(basename "$source" .cpp)")
  done
fi

# Only the harnesses and what they link: the rest of the tree (programs, stand-ins, the emulator)
# has no use under the fuzzer.
# Quiet when it works; a failure shows the build's own lines (ninja prints compiler errors on
# standard output).
build_log=$(mktemp)
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j "$(nproc)" --target "${harnesses[@]}"; } \
    >"$build_log" 2>&1; then
    cat "$build_log"
    rm -f "$build_log"
    echo "fuzz.sh: the harnesses did not build" >&2
    exit 1
fi
rm -f "$build_log"

findings=build/fuzz/findings
mkdir -p "$findings"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Usage: fuzz_one NAME: runs one harness and prints its lines in one piece; fails on a finding.
fuzz_one() {
  local name=$1 out
  mkdir -p "$scratch/$name"
  if ! UBSAN_OPTIONS=print_stacktrace=1 build/fuzz/tests/fuzz/"$name" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
      "$scratch/$name" "tests/fuzz/corpus/$name" >"$scratch/$name.log" 2>&1; then
    out="fuzz: $name for ${seconds}s FAILED; the input is in $findings:"$'\n'
    out+=$(grep -E "ERROR|SUMMARY|Test unit written" "$scratch/$name.log" | head -20)
    echo "$out"
    return 1
  fi
  out="fuzz: $name for ${seconds}s"$'\n'
  out+=$(grep -E "stat::number_of_executed_units|cov:" "$scratch/$name.log" | tail -2)
  echo "$out"
}

# One harness per core at a time: each is a single process that keeps its core busy.
jobs=${VELMORA_FUZZ_JOBS:-$(nproc)}
failed=0
running=0
for name in "${harnesses[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
