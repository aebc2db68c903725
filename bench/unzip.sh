#!/usr/bin/env bash
# Times zip extraction by UnzipHandler against `unzip -o -q` and `7za x -y` on
# one ~200 MB archive of mixed files: one run each, side by side, with ratios.
# Not run by the tests.
#
# Usage: bench/unzip.sh
# Builds its own tree, build-bench (optimised as shipped, benchmarks on). The
# archive is made once, deterministically, and kept at
# build-bench/bench-data/mixed.zip.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench

"$root/scripts/install-deps.sh"
unzip_program=$(command -v unzip) || { echo "unzip.sh: the unzip program is needed" >&2; exit 2; }
sevenza_program=$(command -v 7za) || { echo "unzip.sh: the 7za program is needed" >&2; exit 2; }

if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_BENCH=ON >&2
fi
cmake --build "$build" --target unzip_bench >&2

archive=$build/bench-data/mixed.zip
if [[ ! -f $archive ]]; then
  echo "unzip.sh: making $archive" >&2
  /usr/bin/python3 "$root/bench/make_zip_corpus.py" "$archive"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/unzip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Every extractor then reads the archive from memory, the first one included.
cat "$archive" >/dev/null

"$build/bin/unzip_bench" "$archive" "$work" "$unzip_program" "$sevenza_program"
