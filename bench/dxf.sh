#!/usr/bin/env bash
# Times the CAD host's DXF writer and reader on one drawing of mixed entities
# (lines, arcs, texts, 3D polylines), the exchange library importing the same
# file into exchange records, and its peers reading it (ezdxf, GDAL's DXF
# driver counting its features, dxflib's callback parser where the benchmark
# tree found it): each phase in its own process, so each peak memory figure
# is that phase's own. One run each, then one table. Not run by the tests.
# bench/run.sh runs the same figures among the others.
#
# Usage: bench/dxf.sh [ENTITIES]   (default 200000)
# Builds its own tree, build-bench (optimised as shipped, benchmarks on).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The peers' phase lines for reading DRAWING: dxf_peer_phases DRAWING WORK.
# Each peer's peak memory is what /usr/bin/time saw; ezdxf and dxflib time
# their read themselves (without starting the interpreter or the program),
# GDAL's count is timed as a whole run of ogrinfo.
dxf_peer_phases() {
  local drawing=$1 work=$2 count
  if ! /usr/bin/python3 -c 'import ezdxf' 2>/dev/null; then
    bench_missing "ezdxf readfile" "$(bench_install_hint python3-ezdxf)"
  elif bench_time "$work/peer" /usr/bin/python3 "$bench_root/bench/dxf_bench.py" "$drawing"; then
    awk -F '\t' -v OFS='\t' -v peak="$bench_peak_kib" '{ $6 = peak; print }' "$work/peer"
  else
    bench_failed "ezdxf readfile" "$work/peer"
  fi

  if ! command -v ogrinfo >/dev/null; then
    bench_missing "GDAL count" "$(bench_install_hint gdal-bin)"
  elif bench_time "$work/peer" ogrinfo -ro -q -sql "SELECT COUNT(*) FROM entities" "$drawing"; then
    # The feature's value line ("COUNT_* (Integer64) = N"), not the schema's.
    count=$(awk '/COUNT_\*.* = [0-9]+$/ { value = $NF } END { print value }' "$work/peer")
    if [[ $count =~ ^[0-9]+$ ]]; then
      bench_phase "GDAL count" "$count" entities
    else
      echo "no count in the output" >"$work/peer.err"
      bench_failed "GDAL count" "$work/peer"
    fi
  else
    bench_failed "GDAL count" "$work/peer"
  fi

  if [[ ! -x $bench_build/bin/dxflib_count ]]; then
    bench_missing "dxflib in" "$(bench_install_hint libdxflib-dev)"
  elif bench_time "$work/peer" "$bench_build/bin/dxflib_count" "$drawing"; then
    awk -F '\t' -v OFS='\t' -v peak="$bench_peak_kib" '{ $6 = peak; print }' "$work/peer"
  else
    bench_failed "dxflib in" "$work/peer"
  fi
}

# The targets dxf_phases runs: dxflib's counter only where it is configured.
dxf_targets() {
  echo dxf_bench dxf_import_bench
  if bench_has_target dxflib_count; then echo dxflib_count; fi
}

# The phase lines of writing a drawing of ENTITIES entities to DRAWING,
# reading it, importing it and the peers reading it:
# dxf_phases DRAWING ENTITIES WORK.
dxf_phases() {
  local drawing=$1 entities=$2 work=$3
  "$bench_build/bin/dxf_bench" write "$drawing" "$entities"
  "$bench_build/bin/dxf_bench" read "$drawing"
  TMPDIR=$work "$bench_build/bin/dxf_import_bench" "$drawing"
  dxf_peer_phases "$drawing" "$work"
}

# Its figures for bench_rows (lib.sh).
dxf_rows() {
  printf '%s\n' \
    $'dxf write\tcadhost saveAs' \
    $'dxf read\tcadhost readDwgFile\tGDAL count=GDAL count\tdxflib=dxflib in\tezdxf=ezdxf readfile' \
    $'ImportDWG\tbridge ImportDWG\tezdxf=ezdxf readfile'
}

dxf_main() {
  local entities=${1:-200000}
  "$bench_root/scripts/install-deps.sh"
  bench_configure
  # shellcheck disable=SC2046 # one target a word
  bench_build_targets $(dxf_targets)
  work=$(mktemp -d "${TMPDIR:-/tmp}/dxf-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  local drawing=$work/mixed.dxf
  dxf_phases "$drawing" "$entities" "$work" >"$work/phases.tsv"

  printf 'drawing: %d entities in model space, AC1027, %s MB\n\n' "$entities" "$(bench_mb "$drawing")"
  # Peak memory is the process's high-water mark at the end of the phase;
  # "from" is the mark when the phase began (for the readers: the empty
  # program, or the interpreter with ezdxf loaded; 0 where only the whole
  # run's peak is known). The import counts the records it wrote (a font
  # record before each text, a record per segment of a 3D polyline) and
  # includes reading the drawing.
  bench_table "$work/phases.tsv"
  echo
  dxf_rows | bench_rows "$work/phases.tsv"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  dxf_main "$@"
fi
