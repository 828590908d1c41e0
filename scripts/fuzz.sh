#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs them on their corpora.
#
# Usage:
#   scripts/fuzz.sh [SECONDS]                 every target for SECONDS (default 60), all at once
#   scripts/fuzz.sh --runs N [TARGET...]      every (or each named) target for N executions
#   scripts/fuzz.sh --seconds S [TARGET...]   the same, for S seconds
#   scripts/fuzz.sh --merge [TARGET...]       minimise what the runs found into fuzz/corpus/TARGET
#   scripts/fuzz.sh --coverage [TARGET...]    line coverage of the platform's sources by the corpus
# Options: --jobs J runs J processes per target (each does its own N executions or S seconds;
# default 1); FUZZ_MAX_LEN caps the input size (default 16384 bytes). fuzz/TARGET.dict is the
# target's dictionary and fuzz/TARGET.options its own further libFuzzer flags, one a line.
# Fails when any target finds a crash, a leak, a timeout or an out-of-memory; the input that
# did it is kept in build/fuzz/work/TARGET/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
work=$build/work
max_len=${FUZZ_MAX_LEN:-16384}
mode=seconds
amount=60
jobs=1
targets=()

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) mode=runs; amount=$2; shift 2 ;;
    --seconds) mode=seconds; amount=$2; shift 2 ;;
    --merge) mode=merge; shift ;;
    --coverage) mode=coverage; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    [0-9]*) mode=seconds; amount=$1; shift ;;
    fuzz_*) targets+=("$1"); shift ;;
    *) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

echo "== building the fuzzers in $build"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTILORA_FUZZ=ON -DTILORA_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)" >/dev/null

if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

rm -rf "$work/seeds"
"$build/fuzz/make_corpus" "$work/seeds" >/dev/null

# The committed corpus and the fresh seeds are read; what a run finds goes to its own folder.
corpus_dirs() {
  local target=$1
  echo "$work/$target/found"
  [ -d "$work/seeds/$target" ] && echo "$work/seeds/$target"
  [ -d "fuzz/corpus/$target" ] && echo "fuzz/corpus/$target"
  return 0
}

if [ "$mode" = coverage ]; then
  cov_build=$build/coverage
  CC=clang CXX=clang++ cmake -S . -B "$cov_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTILORA_FUZZ=ON -DTILORA_FUZZ_COVERAGE=ON -DTILORA_TESTS=OFF >/dev/null
  cmake --build "$cov_build" --target "${targets[@]}" -j"$(nproc)" >/dev/null
  for target in "${targets[@]}"; do
    mkdir -p "$work/$target/found"
    mapfile -t dirs < <(corpus_dirs "$target")
    rm -f "$cov_build/$target".*.profraw
    LLVM_PROFILE_FILE="$cov_build/$target.%p.profraw" ASAN_OPTIONS=detect_leaks=0 \
      "$cov_build/fuzz/$target" -runs=0 -max_len="$max_len" "${dirs[@]}" >/dev/null 2>&1
    llvm-profdata merge -sparse "$cov_build/$target".*.profraw -o "$cov_build/$target.profdata"
    echo "== $target: $(find "${dirs[@]}" -type f | wc -l) inputs"
    # Only the sources the target reaches at all.
    llvm-cov report "$cov_build/fuzz/$target" -instr-profile="$cov_build/$target.profdata" \
      "$PWD"/platform/*.cpp "$PWD"/platform/*.h | grep -Ev '^[^ ]+( +[0-9]+ +[0-9]+ +0\.00%| +0 +0 +-)' || true
  done
  exit 0
fi

if [ "$mode" = merge ]; then
  for target in "${targets[@]}"; do
    mkdir -p "$work/$target/found"
    merged=$work/$target/merged
    rm -rf "$merged" && mkdir -p "$merged"
    mapfile -t dirs < <(corpus_dirs "$target")
    "$build/fuzz/$target" -merge=1 -max_len="$max_len" "$merged" "${dirs[@]}" \
      >"$work/$target/merge.log" 2>&1
    rm -rf "fuzz/corpus/$target" && mkdir -p "fuzz/corpus/$target"
    cp "$merged"/* "fuzz/corpus/$target/"
    echo "$target: $(ls "fuzz/corpus/$target" | wc -l) inputs," \
      "$(du -sb --apparent-size "fuzz/corpus/$target" | cut -f1) bytes"
  done
  exit 0
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}

limit=-max_total_time=$amount
[ "$mode" = runs ] && limit=-runs=$amount
echo "== fuzzing ${targets[*]} ($mode $amount, $jobs job(s) each, inputs up to $max_len bytes)"
pids=()
for target in "${targets[@]}"; do
  dir=$work/$target
  rm -rf "$dir/artifacts" "$dir/logs" && mkdir -p "$dir/found" "$dir/artifacts" "$dir/logs"
  mapfile -t dirs < <(corpus_dirs "$target")
  args=("$limit" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$PWD/$dir/artifacts/")
  [ -f "fuzz/$target.dict" ] && args+=(-dict="$PWD/fuzz/$target.dict")
  # A target's own libFuzzer flags, one a line, come last and so win.
  if [ -f "fuzz/$target.options" ]; then mapfile -t extra < "fuzz/$target.options"; args+=("${extra[@]}"); fi
  if [ "$jobs" -gt 1 ]; then args+=(-jobs="$jobs" -workers="$jobs"); fi
  abs_dirs=()
  for d in "${dirs[@]}"; do abs_dirs+=("$PWD/$d"); done
  # With -jobs, libFuzzer writes each job's log as fuzz-N.log in the current folder.
  (cd "$dir/logs" && exec "$OLDPWD/$build/fuzz/$target" "${args[@]}" "${abs_dirs[@]}" \
    >"$OLDPWD/$dir/run.log" 2>&1) &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if ! wait "${pids[$i]}" || [ -n "$(ls -A "$work/$target/artifacts")" ]; then
    failed+=("$target")
  fi
  dir=$work/$target
  # With -jobs the figures are in the jobs' logs (and repeated in run.log).
  logs=$(cat "$dir"/logs/*.log 2>/dev/null || cat "$dir/run.log")
  execs=$(grep "stat::number_of_executed_units" <<<"$logs" | awk '{s += $2} END {print s + 0}')
  cov=$(grep -o "cov: [0-9]*" <<<"$logs" | tail -n 1 || true)
  echo "$target: $execs executions, ${cov:-cov: ?}, corpus $(ls "$dir/found" | wc -l) new inputs"
done

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "== $target FAILED; last lines of its log, and what it kept:" >&2
    tail -n 40 "$work/$target/run.log" "$work/$target"/logs/*.log >&2 2>/dev/null || true
    ls -l "$work/$target/artifacts" >&2
  done
  exit 1
fi
echo "== no fuzzer found anything"
