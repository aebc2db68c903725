#!/usr/bin/env bash
# Times reportlens printing a report raw-data file of many parameters against
# protobuf's own JSON printer on the same message (bench/report_json_bench),
# each as a whole run: reading, decoding, printing. The two JSON texts are
# compared as data, so a faster printer that printed something else stands
# out. Not run by the tests. bench/run.sh runs the same figures among the
# others.
#
# Usage: bench/reportlens.sh [PARAMS]   (default 200000)
# Builds its own tree, build-bench (optimised as shipped, benchmarks on).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The phase lines of printing one report of PARAMS parameters by each:
# reportlens_phases PARAMS WORK. Needs reportlens and report_json_bench built.
reportlens_phases() {
  local params=$1 work=$2 report=$2/report.rawdata
  "$bench_build/bin/report_json_bench" write "$report" "$params"
  # reportlens prints to standard error, after a date and time.
  if bench_time "$work/reportlens" "$bench_build/bin/reportlens" "$report"; then
    bench_phase "reportlens print" "$params" params
  else
    bench_failed "reportlens print" "$work/reportlens"
  fi
  if ! bench_time "$work/protobuf" "$bench_build/bin/report_json_bench" print "$report"; then
    bench_failed "protobuf JSON" "$work/protobuf"
  elif ! /usr/bin/python3 -c 'import json, sys
ours = json.loads(open(sys.argv[1]).read()[len("YYYY/MM/DD HH:MM:SS "):])
sys.exit(0 if ours == json.load(open(sys.argv[2])) else 1)' "$work/reportlens.err" "$work/protobuf"; then
    bench_missing "protobuf JSON" "failed: its JSON is not the data reportlens printed"
  else
    bench_phase "protobuf JSON" "$params" params
  fi
  rm -f "$report" "$work/reportlens.err" "$work/protobuf"
}

# Its figures for bench_rows (lib.sh).
reportlens_rows() {
  printf '%s\n' $'reportlens\treportlens print\tprotobuf JSON=protobuf JSON'
}

reportlens_main() {
  local params=${1:-200000}
  "$bench_root/scripts/install-deps.sh"
  bench_build_targets reportlens report_json_bench
  work=$(mktemp -d "${TMPDIR:-/tmp}/reportlens-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  reportlens_phases "$params" "$work" >"$work/phases.tsv"
  bench_table "$work/phases.tsv"
  echo
  reportlens_rows | bench_rows "$work/phases.tsv"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  reportlens_main "$@"
fi
