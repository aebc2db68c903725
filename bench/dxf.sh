#!/usr/bin/env bash
# Times the CAD host's DXF writer and reader on one drawing of mixed entities
# (lines, arcs, texts, 3D polylines), and ezdxf reading the same file: each
# phase in its own process, so each peak memory figure is that phase's own.
# One run each, then one table. Not run by the tests.
#
# Usage: bench/dxf.sh [ENTITIES]   (default 200000)
# Builds its own tree, build-bench (optimised as shipped, benchmarks on).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
entities=${1:-200000}

"$root/scripts/install-deps.sh"
if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_BENCH=ON >&2
fi
cmake --build "$build" --target dxf_bench >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/dxf-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
drawing=$work/mixed.dxf

{
  "$build/bin/dxf_bench" write "$drawing" "$entities"
  "$build/bin/dxf_bench" read "$drawing"
  /usr/bin/python3 "$root/bench/dxf_bench.py" "$drawing"
} >"$work/phases.tsv"

printf 'drawing: %d entities in model space, AC1027, %.1f MB\n\n' "$entities" \
  "$(awk -v b="$(stat -c %s "$drawing")" 'BEGIN { print b / 1e6 }')"
# Peak memory is the process's high-water mark at the end of the phase; "from"
# is the mark when the phase began (for the reader: the empty program, or the
# interpreter with ezdxf loaded).
awk -F '\t' '
  BEGIN { printf "%-22s %10s %10s %14s %12s %12s\n", "phase", "entities", "seconds", "entities/s", "peak MiB", "from MiB" }
  {
    printf "%-22s %10d %10.3f %14.0f %12.1f %12.1f\n", $1, $2, $3, ($3 > 0 ? $2 / $3 : 0), $5 / 1024, $4 / 1024
    seconds[$1] = $3
  }
  END {
    ours = seconds["cadhost readDwgFile"]
    if (ours > 0) printf "\nread time ratio: %.2f (ezdxf readfile / cadhost readDwgFile; above 1: ezdxf is slower)\n", seconds["ezdxf readfile"] / ours
  }' "$work/phases.tsv"
