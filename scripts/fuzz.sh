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
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    harnesses+=("$(basename "$source" .cpp)")
  done
fi

findings=build/fuzz/findings
mkdir -p "$findings"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
for name in "${harnesses[@]}"; do
  mkdir -p "$scratch/$name"
  echo "fuzz: $name for ${seconds}s"
  if ! UBSAN_OPTIONS=print_stacktrace=1 build/fuzz/tests/fuzz/"$name" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
      "$scratch/$name" "tests/fuzz/corpus/$name" >"$scratch/$name.log" 2>&1; then
    echo "fuzz: $name FAILED; the input is in $findings:"
    grep -E "ERROR|SUMMARY|Test unit written" "$scratch/$name.log" | head -20
    failed=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$scratch/$name.log" | tail -2
  fi
done
exit "$failed"
