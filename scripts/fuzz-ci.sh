#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, AddressSanitizer and UBSan), replays
# each target's committed corpus and runs a bounded fresh search. Any crash, leak, sanitizer
# report or time-out fails the step; its input is left in build/fuzz/artifacts/.
#   ZELK_FUZZ_SECONDS  length of the fresh search per target (default 20)
#   ZELK_FUZZ_TARGETS  the targets to run (default: every fuzz_* target of fuzz/CMakeLists.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${ZELK_JOBS:-$(nproc)}"
seconds="${ZELK_FUZZ_SECONDS:-20}"
targets="${ZELK_FUZZ_TARGETS:-$(sed -n 's/^zelk_fuzz_target(\(fuzz_[a-z_0-9]*\).*/\1/p' fuzz/CMakeLists.txt)}"
# The targets' named mutexes and shared sections, apart from other programs of the machine.
export ZELK_IPC_NAMESPACE="${ZELK_IPC_NAMESPACE:-fuzz-ci-$$}"
start=$(date +%s)
cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086
cmake --build --preset fuzz -j "$jobs" --target $targets
built=$(date +%s)
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
status=0
for t in $targets; do
  name=${t#fuzz_}
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  dict=()
  case $name in
    orvan_answers | orvan_tcp | rtu_requests | zelk_receive) dict=(-dict=fuzz/modbus.dict) ;;
  esac
  echo "=== fuzz: $t (corpus $corpus, ${seconds}s fresh search)"
  # New inputs go to a scratch directory; the committed corpus is only read.
  if ! ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "build/fuzz/bin/$t" "$work" "$corpus" "${dict[@]}" -max_total_time="$seconds" \
    -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" >"$artifacts/$name.log" 2>&1; then
    echo "FAILED: $t (see $artifacts/$name.log)"
    tail -n 40 "$artifacts/$name.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|cov: .*ft:' \
      "$artifacts/$name.log" | tail -n 3
  fi
  rm -rf "$work"
done
# Two jobs of one campaign at once (-jobs=2, each job in a process of its own): every fuzzing
# process keeps its named objects to itself, so neither takes the other's lock for a failure.
if [[ " $targets " == *" fuzz_timestamp_file "* ]]; then
  echo "=== fuzz: fuzz_timestamp_file, two jobs at once"
  root=$(pwd)
  jobs_dir=$(mktemp -d)
  mkdir "$jobs_dir/work"
  if ! (cd "$jobs_dir" && ASAN_OPTIONS="detect_leaks=1" "$root/build/fuzz/bin/fuzz_timestamp_file" \
    work "$root/fuzz/corpus/timestamp_file" -jobs=2 -workers=2 -max_total_time=10 \
    -rss_limit_mb=2048 -timeout=25 -artifact_prefix="$root/$artifacts/timestamp_file-jobs-") \
    >"$artifacts/timestamp_file-jobs.log" 2>&1 ||
    grep -q -E 'deadly signal|ERROR' "$jobs_dir"/fuzz-*.log; then
    echo "FAILED: fuzz_timestamp_file with two jobs"
    tail -n 20 "$jobs_dir"/fuzz-*.log
    status=1
  fi
  rm -rf "$jobs_dir"
fi
echo "=== fuzz: build $((built - start)) s, runs $(($(date +%s) - built)) s"
exit $status
