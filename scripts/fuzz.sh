#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each for the given number of seconds (default 30) from its seed corpus. A crash fails
# the run; keep its input under tests/fuzz/regressions/<target>/ as a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
jobs=${FUZZ_JOBS:-1}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIN_FUZZ=ON -DTAVRIN_TESTS=ON >/dev/null
targets=$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build build-fuzz --target $targets
status=0
for t in $targets; do
  work=$(mktemp -d)
  cp tests/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "fuzzing $t for ${seconds}s"
  if ! (cd build-fuzz && ASAN_OPTIONS=detect_leaks=0 ./tests/"$t" -max_total_time="$seconds" \
        -max_len=4096 -timeout=10 -rss_limit_mb=2048 -jobs="$jobs" -workers="$jobs" \
        -print_final_stats=1 -artifact_prefix="$PWD/fuzz-$t-" "$work" 2>&1 |
        tail -n 20); then
    status=1
  fi
  if ls build-fuzz/fuzz-"$t"-* >/dev/null 2>&1; then
    echo "fuzz target $t found a crash: $(ls build-fuzz/fuzz-"$t"-*)"
    status=1
  fi
  rm -rf "$work"
done
exit $status
