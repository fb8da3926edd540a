#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for SECONDS seconds (default 20) from its seed corpus, with its
# dictionary. Non-zero when any target finds a crash, undefined behaviour, a leak or a broken rule;
# the input that shows it is kept in build-fuzz/findings/.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     TARGET: settings_file, csv_import, ... (default all)
#
# The inputs a run finds interesting stay in build-fuzz/corpus/<target>/ and seed the next run.
# KIV_FUZZ_SEED fixes libFuzzer's random seed (the test suite's short runs use one, so that a run
# on the same code explores the same inputs first); without it each run draws its own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
shift || true
build="${KIV_FUZZ_BUILD:-$root/build-fuzz}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ \
      -DKIV_FUZZ=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF >/dev/null
nice cmake --build "$build" -j 2 --target kivfuzz

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$root"/fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    targets+=("${name#fuzz_}")
  done
fi

failed=()
mkdir -p "$build/findings"
for t in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$t"
  [ -x "$program" ] || { echo "no fuzz target $t" >&2; exit 2; }
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/findings/$t-")
  [ -f "$root/fuzz/$t.dict" ] && options+=(-dict="$root/fuzz/$t.dict")
  [ -n "${KIV_FUZZ_SEED:-}" ] && options+=(-seed="$KIV_FUZZ_SEED")
  seeds=()
  [ -d "$root/fuzz/corpus/$t" ] && seeds+=("$root/fuzz/corpus/$t")
  log="$build/findings/$t.log"
  echo "== fuzz_$t: $seconds s"
  if QT_QPA_PLATFORM=offscreen "$program" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "   $(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}') executions, nothing found"
  else
    echo "   FINDING (log: $log):"
    grep -E 'rule broken|ERROR: |runtime error|SUMMARY' "$log" | head -5 | sed 's/^/   /'
    failed+=("$t")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz findings in: ${failed[*]}" >&2
  exit 1
fi
