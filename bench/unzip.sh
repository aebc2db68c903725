#!/usr/bin/env bash
# Times zip extraction by UnzipHandler against `unzip -o -q` and `7za x -y` on
# one ~200 MB archive of mixed files: one run each, side by side, with ratios.
# Not run by the tests. bench/run.sh runs the same figures among the others.
#
# Usage: bench/unzip.sh
# Builds its own tree, build-bench (optimised as shipped, benchmarks on). The
# archive is made once, deterministically, and kept at
# build-bench/bench-data/mixed.zip.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The benchmark archive, made on first use and kept; a divisor above 1 makes
# a smaller one of the same mix. Prints its path.
unzip_archive() {
  local divisor=${1:-1} archive=$bench_build/bench-data/mixed.zip
  ((divisor == 1)) || archive=$bench_build/bench-data/mixed-by-$divisor.zip
  if [[ ! -f $archive ]]; then
    echo "unzip.sh: making $archive" >&2
    /usr/bin/python3 "$bench_root/bench/make_zip_corpus.py" "$archive" "$divisor"
  fi
  echo "$archive"
}

# One outside extractor's phase: unzip_peer_phase WORK NAME PACKAGE OUT
# COMMAND..., where OUT is the folder the command fills (made afresh).
unzip_peer_phase() {
  local work=$1 name=$2 package=$3 out=$4
  shift 4
  if ! command -v "$1" >/dev/null; then
    bench_missing "$name" "$(bench_install_hint "$package")"
    return 0
  fi
  rm -rf "$out"
  mkdir "$out"
  # As unzip_bench does: earlier runs' dirty pages are not this run's cost.
  sync
  if bench_time "$work/peer" "$@"; then
    bench_phase "$name" "$(find "$out" -type f | wc -l)" files
  else
    bench_failed "$name" "$work/peer"
  fi
  rm -rf "$out"
}

# The phase lines of one extraction of ARCHIVE each, into WORK/out:
# unzip_phases ARCHIVE WORK. Needs unzip_bench built.
unzip_phases() {
  local archive=$1 work=$2 out=$2/out
  # Every extractor then reads the archive from memory, the first one included.
  cat "$archive" >/dev/null
  "$bench_build/bin/unzip_bench" "$archive" "$out"
  unzip_peer_phase "$work" "unzip -o -q" unzip "$out" unzip -o -q "$archive" -d "$out"
  unzip_peer_phase "$work" "7za x -y" p7zip-full "$out" 7za x -y -bd "-o$out" "$archive"
}

# Its figures for bench_rows: LABEL, our phase, then each peer as LABEL=PHASE.
unzip_rows() {
  printf '%s\n' $'zip extraction\tUnzipHandler unzip\tunzip=unzip -o -q\t7za=7za x -y'
}

unzip_main() {
  "$bench_root/scripts/install-deps.sh"
  bench_build_targets unzip_bench
  local archive
  archive=$(unzip_archive 1)
  work=$(mktemp -d "${TMPDIR:-/tmp}/unzip-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  unzip_phases "$archive" "$work" >"$work/phases.tsv"
  printf 'archive: %s (%s MB)\n\n' "$archive" "$(bench_mb "$archive")"
  bench_table "$work/phases.tsv"
  echo
  unzip_rows | bench_rows "$work/phases.tsv"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  unzip_main "$@"
fi
