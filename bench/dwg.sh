#!/usr/bin/env bash
# Times the CAD host reading the benchmark drawing (bench_grid.h) as a binary
# drawing of the 2000 release beside reading the same drawing as DXF, and the
# exchange library importing each: every phase in its own process, so each
# peak memory figure is that phase's own. One run each, then one table.
# Not run by the tests.
#
# Usage: bench/dwg.sh [ENTITIES]   (default 200000)
# Builds its own tree, build-bench (optimised as shipped, benchmarks on).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

entities=${1:-200000}
# The binary drawing grows from a test drawing, whose own few entities of
# model space the read counts too.
template=$bench_root/platform/cadhost/tests/fixtures/dwg/basic.r2000.dwg

"$bench_root/scripts/install-deps.sh"
bench_build_targets dxf_bench dwg_bench dxf_import_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/dwg-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

{
  "$bench_build/bin/dxf_bench" write "$work/mixed.dxf" "$entities" | sed 's/^/dxf\t/'
  "$bench_build/bin/dwg_bench" write "$work/mixed.dwg" "$entities" "$template" | sed 's/^/dwg\t/'
  for form in dxf dwg; do
    "$bench_build/bin/dxf_bench" read "$work/mixed.$form" | sed "s/^/$form\t/"
    TMPDIR=$work "$bench_build/bin/dxf_import_bench" "$work/mixed.$form" | sed "s/^/$form\t/"
  done
} >"$work/phases.tsv"

dxf_bytes=$(stat -c %s "$work/mixed.dxf")
dwg_bytes=$(stat -c %s "$work/mixed.dwg")
printf 'drawing: %d entities in model space; DXF (AC1027) %s MB, binary (AC1015) %s MB\n\n' "$entities" \
  "$(bench_mb "$work/mixed.dxf")" "$(bench_mb "$work/mixed.dwg")"
# Peak memory is the process's high-water mark at the end of the phase;
# "from" is the mark when the phase began. The import counts the records it
# wrote and includes reading the drawing.
awk -F '\t' -v dxfBytes="$dxf_bytes" -v dwgBytes="$dwg_bytes" '
  BEGIN { printf "%-5s %-22s %10s %-9s %10s %12s %10s %10s\n", "form", "phase", "count", "of", "seconds", "per second", "peak MiB", "from MiB" }
  {
    printf "%-5s %-22s %10d %-9s %10.3f %12.0f %10.1f %10.1f\n", $1, $2, $3, $4, $5, ($5 > 0 ? $3 / $5 : 0), $7 / 1024, $6 / 1024
    rate[$1 " " $2] = ($5 > 0 ? $3 / $5 : 0)
    peak[$1 " " $2] = $7 * 1024
  }
  END {
    dxfRead = rate["dxf cadhost readDwgFile"]; dwgRead = rate["dwg cadhost readDwgFile"]
    if (dxfRead > 0) printf "\nread rate ratio: %.2f (binary / DXF entities per second; above 1: the binary drawing reads faster)\n", dwgRead / dxfRead
    printf "read peak memory: binary %.1f MiB (%.1f times its file), DXF %.1f MiB (%.1f times its file)\n",
      peak["dwg cadhost readDwgFile"] / 1048576, peak["dwg cadhost readDwgFile"] / dwgBytes,
      peak["dxf cadhost readDwgFile"] / 1048576, peak["dxf cadhost readDwgFile"] / dxfBytes
    dxfImport = rate["dxf bridge ImportDWG"]; dwgImport = rate["dwg bridge ImportDWG"]
    if (dxfImport > 0) printf "import rate ratio: %.2f (binary / DXF records per second)\n", dwgImport / dxfImport
  }' "$work/phases.tsv"
