#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz) and runs each for [seconds]
# (default 300) over its corpus, new inputs going to a scratch directory
# that is removed afterwards. Prints one line per target: executions, new
# inputs, and whether it found a crash (its reproducer is kept in
# build-fuzz/findings/). Exits 1 when any target found one.
#
#   scripts/fuzz.sh [seconds]        JOBS=n sets the build's parallelism (2).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKYO_FUZZ=ON -DKYO_SANITIZE=ON -DKYO_TESTS=OFF -DKYO_BENCH=OFF >/dev/null

# target, corpus (or - for none), libFuzzer options
targets=(
  "sql_parse_fuzzer sql -dict=fuzz/sql.dict"
  "uri_parse_fuzzer uri -dict=fuzz/uri.dict"
  "option_parse_fuzzer options -dict=fuzz/options.dict"
  "img_cvt_fuzzer - -max_len=512"
  "row_reader_fuzzer row"
  "dir_record_fuzzer dir -max_len=4096"
  "table_create_fuzzer tatt -max_len=8192"
  "lob_directory_fuzzer lob -max_len=70000"
  "decimal_text_fuzzer - -max_len=512"
)
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
cmake --build "$build" -j"${JOBS:-2}" --target "${names[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
findings="$build/findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
for t in "${targets[@]}"; do
  read -r name corpus options <<<"$t"
  mkdir -p "$work/$name"
  dirs=("$work/$name")
  [[ "$corpus" != "-" ]] && dirs+=("fuzz/corpus/$corpus")
  log="$work/$name.log"
  rc=0
  # shellcheck disable=SC2086
  "$build/fuzz/$name" $options -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/$name-" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  fresh=$(find "$work/$name" -type f | wc -l)
  if [[ $rc -eq 0 ]]; then
    result="no crash"
  else
    result="FOUND A CRASH (rc $rc): $(grep -m1 -E 'ERROR|runtime error|deadly signal' "$log" || true)"
    cp "$log" "$findings/$name.log"
    failed=1
  fi
  printf '%-22s %8ss  %12s execs  %5s new inputs  %s\n' "$name" "$seconds" "$execs" "$fresh" "$result"
done
exit $failed
