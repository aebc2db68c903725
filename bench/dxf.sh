#!/usr/bin/env bash
# Times the CAD host's DXF writer and reader on one drawing of mixed entities
# (lines, arcs, texts, 3D polylines), the exchange library importing the same
# file into exchange records, and ezdxf reading it: each phase in its own
# process, so each peak memory figure is that phase's own. One run each, then
# one table. Not run by the tests.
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
cmake --build "$build" --target dxf_bench dxf_import_bench >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/dxf-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
drawing=$work/mixed.dxf

{
  "$build/bin/dxf_bench" write "$drawing" "$entities"
  "$build/bin/dxf_bench" read "$drawing"
  TMPDIR=$work "$build/bin/dxf_import_bench" "$drawing"
  /usr/bin/python3 "$root/bench/dxf_bench.py" "$drawing"
} >"$work/phases.tsv"

printf 'drawing: %d entities in model space, AC1027, %.1f MB\n\n' "$entities" \
  "$(awk -v b="$(stat -c %s "$drawing")" 'BEGIN { print b / 1e6 }')"
# Peak memory is the process's high-water mark at the end of the phase; "from"
# is the mark when the phase began (for the readers: the empty program, or the
# interpreter with ezdxf loaded). The import counts the records it wrote (a
# font record before each text, a record per segment of a 3D polyline) and
# includes reading the drawing.
awk -F '\t' '
  BEGIN { printf "%-22s %10s %-9s %10s %12s %12s %12s\n", "phase", "count", "of", "seconds", "per second", "peak MiB", "from MiB" }
  {
    printf "%-22s %10d %-9s %10.3f %12.0f %12.1f %12.1f\n", $1, $2, $3, $4, ($4 > 0 ? $2 / $4 : 0), $6 / 1024, $5 / 1024
    seconds[$1] = $4
  }
  END {
    ezdxf = seconds["ezdxf readfile"]
    read = seconds["cadhost readDwgFile"]
    import = seconds["bridge ImportDWG"]
    if (read > 0) printf "\nread time ratio: %.2f (ezdxf readfile / cadhost readDwgFile; above 1: ezdxf is slower)\n", ezdxf / read
    if (import > 0) printf "import time ratio: %.2f (ezdxf readfile / bridge ImportDWG; above 1: ezdxf is slower)\n", ezdxf / import
  }' "$work/phases.tsv"
