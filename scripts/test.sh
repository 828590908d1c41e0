#!/usr/bin/env bash
# Builds Tilora with warnings as errors and runs every test: the release build (unit,
# end-to-end and memcheck tests), the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
jobs=$(nproc)

echo "== release build"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DTILORA_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 300

echo "== sanitizer build"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILORA_WERROR=ON \
  -DTILORA_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 300 -LE 'memcheck|bench'

if [ -f scripts/fuzz.sh ]; then
  echo "== fuzzing"
  bash scripts/fuzz.sh 60
fi
