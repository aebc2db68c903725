#!/usr/bin/env bash
# Builds libFuzzer targets in their own clang tree (build-fuzz/) and runs them.
#   scripts/fuzz.sh NAME SECONDS     one target for SECONDS (1 or more), e.g.
#                                    scripts/fuzz.sh dwg_fuzzer 60
#   scripts/fuzz.sh all SECONDS      every target in turn, then one line each:
#                                    executions, coverage, and whether it found anything
#   scripts/fuzz.sh list             the targets
#   FUZZ_JOBS=N scripts/fuzz.sh all SECONDS   N targets at a time
# Targets are declared with norvane_add_fuzzer (cmake/Fuzzing.cmake), with
# their seed folders and dictionary. The corpus grows in build-fuzz/corpus/NAME;
# a crashing input is kept in build-fuzz/findings/NAME.
# Exits non-zero when a fuzzer finds a crash, leak, timeout or sanitizer report.
# Installs clang and its fuzzer runtime when missing (apt-get runs only then).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 NAME|all SECONDS  or  $0 list  (SECONDS at least 1)" >&2
  exit 2
}
# At least a second: libFuzzer takes 0 for no time limit at all.
if [[ "${1:-}" != list ]] && { (($# != 2)) || [[ ! "$2" =~ ^[1-9][0-9]*$ ]]; }; then usage; fi
name=$1
seconds=${2:-0}

scripts/install-deps.sh clang-14 libclang-rt-14-dev

build_dir=build-fuzz
# The list of targets is written while configuring: configured again when a
# CMake file changed.
if [[ ! -f "$build_dir/build.ninja" ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -G Ninja -DNORVANE_FUZZ=ON >&2
else
  ninja -C "$build_dir" build.ninja >&2
fi
list=$build_dir/fuzzers.tsv
mapfile -t targets < <(cut -f1 "$list")
if [[ "$name" == list ]]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
if [[ "$name" == all ]]; then
  cmake --build "$build_dir" --target "${targets[@]}" >&2
else
  grep -q "^$name	" "$list" || { echo "no fuzz target named $name; scripts/fuzz.sh list names them" >&2; exit 2; }
  targets=("$name")
  cmake --build "$build_dir" --target "$name" >&2
fi

# System libraries that leave their own allocations unreachable (the tests'
# list, cmake/lsan.supp) are no finding here either.
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Runs one target; its log goes to build-fuzz/logs/NAME.log.
run() {
  local target=$1 seeds dictionary corpus findings
  seeds=$(awk -F '\t' -v n="$target" '$1 == n { print $2 }' "$list")
  dictionary=$(awk -F '\t' -v n="$target" '$1 == n { print $3 }' "$list")
  corpus=$build_dir/corpus/$target
  findings=$build_dir/findings/$target
  mkdir -p "$corpus" "$findings" "$build_dir/logs"
  local options=(-max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1)
  [[ -n "$dictionary" ]] && options+=(-dict="$dictionary")
  # Checked-in seeds give the fuzzer shapes it would take long to build alone.
  local corpora=("$corpus") folder
  IFS=: read -ra folders <<<"$seeds"
  for folder in "${folders[@]}"; do
    [[ -d "$folder" ]] && corpora+=("$folder")
  done
  "$build_dir/bin/$target" "${options[@]}" "${corpora[@]}" 2>&1 | tee "$build_dir/logs/$target.log" >&2
}

# Each run's outcome is kept beside its log, so that runs side by side
# (FUZZ_JOBS=N: N targets at once, each a single process that the system
# places on its cores, their output only in their logs) are summed up the
# same way as runs in turn.
record() {
  local target=$1 rc=0
  if ((parallel > 1)); then run "$target" 2>/dev/null || rc=$?; else run "$target" || rc=$?; fi
  echo "$rc" >"$build_dir/logs/$target.rc"
}
parallel=${FUZZ_JOBS:-1}
[[ "$parallel" =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_JOBS must be a count" >&2; exit 2; }
for target in "${targets[@]}"; do
  if ((parallel > 1)); then
    while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
    record "$target" &
  else
    record "$target"
  fi
done
wait

status=0
summary=()
for target in "${targets[@]}"; do
  result=clean
  [[ "$(cat "$build_dir/logs/$target.rc")" == 0 ]] || { result=FINDING; status=1; }
  log=$build_dir/logs/$target.log
  runs=$(awk '/stat::number_of_executed_units:/ { print $2 }' "$log" | tail -1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  summary+=("$(printf '%-28s %12s runs %8s edges  %s' "$target" "${runs:-?}" "${coverage:-?}" "$result")")
done
printf '%s\n' "${summary[@]}"
exit $status
