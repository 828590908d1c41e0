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
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 300 -LE long

echo "== sanitizer build"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILORA_WERROR=ON \
  -DTILORA_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
# ASan and LSan findings land in report files, also those of a game that a test started and
# whose status it does not read; any report fails the stage. UBSan aborts where it finds.
# Full stacks, for the leak suppressions.
reports=$(mktemp -d) && chmod 1777 "$reports"
status=0
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:fast_unwind_on_malloc=0:log_path=$reports/report \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 300 -LE 'memcheck|bench|long' ||
  status=1
if [ -n "$(ls -A "$reports")" ]; then tail -n +1 "$reports"/* >&2; status=1; fi
rm -rf "$reports"
[ "$status" -eq 0 ] || exit 1

if [ -f scripts/fuzz.sh ]; then
  echo "== fuzzing"
  bash scripts/fuzz.sh 60
fi
