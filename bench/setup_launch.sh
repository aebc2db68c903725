#!/usr/bin/env bash
# Times a silent Setup run on the shipped sample media, from its start to the
# moment the engine it launches has started, against starting the engine
# stand-in directly with the arguments Setup gave it. Each run's engine holds
# on a FIFO until the benchmark has opened its other end, so "started" is
# the same moment for both, whatever Setup does after the engine ends. Not
# run by the tests. bench/run.sh runs the same figures among the others.
#
# Usage: bench/setup_launch.sh
# Builds the sample media in its own tree, build-bench (optimised as shipped).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=scripts/sample-machine.sh
source "$bench_root/scripts/sample-machine.sh"

# Runs COMMAND under /usr/bin/time with NVCHILD_WAIT on a new FIFO and sets
# bench_elapsed to the seconds until the engine opened it and bench_peak_kib
# to the whole run's peak: setup_launch_time WORK OUT COMMAND... Answers
# non-zero when the engine did not start or the run failed.
setup_launch_time() {
  local work=$1 out=$2 start launched status=0 run writer
  shift 2
  rm -f "$work/engine.fifo" "$work/launched"
  mkfifo "$work/engine.fifo"
  # Opening the writing end waits for the engine to open the reading end;
  # closing it at once lets the engine end, and so the run. The writer is
  # waiting before the clock starts, so its own start is not timed.
  bash -c 'exec 3>"$1" && echo "${EPOCHREALTIME/,/.}"' bash "$work/engine.fifo" >"$work/launched" &
  writer=$!
  sleep 0.2
  start=${EPOCHREALTIME/,/.}
  NVCHILD_WAIT=$work/engine.fifo /usr/bin/time -f %M -o "$out.peak" "$@" >"$out" 2>"$out.err" &
  run=$!
  wait "$run" || status=$?
  # A run that ended without starting the engine leaves the writer waiting.
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  bench_peak_kib=$(tail -n 1 "$out.peak")
  launched=$(cat "$work/launched")
  [[ -n $launched ]] || return 1
  bench_elapsed=$(awk -v a="$start" -v b="$launched" 'BEGIN { printf "%.6f", b - a }')
  return $status
}

# The phase lines of one Setup run to its engine's start and of one direct
# start of the engine: setup_launch_phases WORK. Needs sample_media built.
# Runs in a subshell of its own: the sample machine's environment stays there.
setup_launch_phases() (
  local work=$1 samples=$bench_build/samples
  sample_machine "$samples" "$work/machine"
  if ! setup_launch_time "$work" "$work/setup" "$samples/media/Setup" --silent || [[ ! -f $NVCHILD_RECORD ]]; then
    bench_missing "Setup to engine" "failed: no engine started (Setup's error: $(head -n 1 "$work/setup.err"))"
    bench_missing "engine directly" "not run: Setup gave it no arguments"
    exit 0
  fi
  bench_phase "Setup to engine" 1 launches
  local record=$work/machine/setup-engine.json
  mv "$NVCHILD_RECORD" "$record"
  local arguments=() cwd
  mapfile -t arguments < <(/usr/bin/python3 -c 'import json, sys
for argument in json.load(open(sys.argv[1]))["argv"][1:]:
    print(argument)' "$record")
  cwd=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["cwd"])' "$record")
  # The folder Setup started it in may be gone with Setup's own temporary files.
  [[ -d $cwd ]] || cwd=$work
  cd "$cwd"
  if setup_launch_time "$work" "$work/engine" "$bench_build/bin/nvchild" "${arguments[@]}" &&
    [[ -f $NVCHILD_RECORD ]]; then
    bench_phase "engine directly" 1 launches
  else
    bench_missing "engine directly" "failed: $(head -n 1 "$work/engine.err")"
  fi
)

# Its figures for bench_rows (lib.sh).
setup_launch_rows() {
  printf '%s\n' $'Setup launch\tSetup to engine\tengine directly=engine directly'
}

setup_launch_main() {
  "$bench_root/scripts/install-deps.sh"
  bench_build_targets sample_media nvchild
  work=$(mktemp -d "${TMPDIR:-/tmp}/setup-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  setup_launch_phases "$work" >"$work/phases.tsv"
  bench_table "$work/phases.tsv"
  echo
  setup_launch_rows | bench_rows "$work/phases.tsv"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  setup_launch_main "$@"
fi
