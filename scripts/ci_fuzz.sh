#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on), then runs each on its committed seed corpus
# for a bounded time. Exits non-zero when a target finds a crash, a sanitizer
# report or a broken property; the failing input is kept in the work folder.
#
#   bash scripts/ci_fuzz.sh [seconds per target, default 50]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-50}}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
targets=(fuzz_fields fuzz_text fuzz_settings fuzz_prepare fuzz_converter)

cxx=""
for c in clang++-14 clang++; do
  if command -v "$c" >/dev/null; then cxx="$c"; break; fi
done
runtime_ok() {
  [ -n "$cxx" ] && echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    "$cxx" -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null
}
if ! runtime_ok; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang-14 libclang-rt-14-dev
  cxx=clang++-14
fi

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/mv4fuzz-run.XXXXXX")"
echo "fuzzing ${seconds}s per target; findings are kept in $work"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus"
  # New inputs go to the work corpus; the committed seeds are only read.
  if "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$work/$t/" "$work/$t/corpus" "fuzz/corpus/$t" >"$work/$t/log" 2>&1; then
    echo "$t: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$') runs)"
  else
    echo "$t: FINDING"
    # The report and, last, the failing input (Base64) to make a regression case of.
    grep -E 'property broken|ERROR:|runtime error|SUMMARY' "$work/$t/log" | head -n 5 || true
    grep -E '^Base64:' "$work/$t/log" | tail -n 1 || true
    ls "$work/$t"/crash-* "$work/$t"/leak-* "$work/$t"/timeout-* "$work/$t"/oom-* 2>/dev/null || true
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
echo "fuzz targets without findings: ${#targets[@]} of ${#targets[@]}"
