#!/usr/bin/env bash
# Runs every benchmark beside its peers in one run and prints one line per
# figure: what was done, its time, rate and peak memory, then each peer's
# time, peak memory and time ratio. The figures come from the same functions
# the single benchmark scripts (unzip.sh, download.sh, dxf.sh,
# setup_launch.sh, reportlens.sh) run. Not run by the tests.
#
# Usage: bench/run.sh [--quick] [--install-peers]
#   --quick          smaller sizes and fewer rounds, to try the run
#   --install-peers  installs the peers' packages first (scripts/install-deps.sh);
#                    without it a missing peer's line says how to get it
# Builds its own tree, build-bench (optimised as shipped, benchmarks on).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=bench/unzip.sh
source "$bench_root/bench/unzip.sh"
# shellcheck source=bench/download.sh
source "$bench_root/bench/download.sh"
# shellcheck source=bench/dxf.sh
source "$bench_root/bench/dxf.sh"
# shellcheck source=bench/setup_launch.sh
source "$bench_root/bench/setup_launch.sh"
# shellcheck source=bench/reportlens.sh
source "$bench_root/bench/reportlens.sh"

# Packages of the peers the base list of scripts/install-deps.sh leaves out.
peer_packages=(curl gdal-bin libdxflib-dev)

quick=0
install_peers=0
for option in "$@"; do
  case $option in
    --quick) quick=1 ;;
    --install-peers) install_peers=1 ;;
    *)
      echo "usage: bench/run.sh [--quick] [--install-peers]" >&2
      exit 2
      ;;
  esac
done

if ((install_peers)); then
  "$bench_root/scripts/install-deps.sh" "${peer_packages[@]}"
  # A peer library installed now is found only by a new configure.
  if [[ -f $bench_build/build.ninja ]]; then cmake "$bench_build" >&2; fi
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "run.sh: the peers' peak memory is taken by /usr/bin/time: $(bench_install_hint time)" >&2
  exit 2
fi

if ((quick)); then
  zip_divisor=20 download_mib=20 entities=20000 mesh_rounds=3 report_params=20000
else
  zip_divisor=1 download_mib=200 entities=200000 mesh_rounds=20 report_params=200000
fi

# Surface meshing, each side in a process of its own so each peak is its own.
mesh_phases() {
  local rounds=$1 side
  for side in brepwalk occt; do
    "$bench_build/bin/mesh_bench" "$rounds" "$side"
  done
}

bench_configure
targets=(unzip_bench download_manager dxf_bench dxf_import_bench mesh_bench reportlens report_json_bench
  sample_media nvchild)
if bench_has_target dxflib_count; then targets+=(dxflib_count); fi
bench_build_targets "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-run-XXXXXX")
trap 'bench_stop_server; rm -rf "$work"' EXIT
phases=$work/phases.tsv
: >"$phases"

# A benchmark that fails leaves its figures unmeasured and the others run.
run_figures() {
  local name=$1
  shift
  echo "run.sh: $name" >&2
  # Run in the background and waited for: within an || list the shell would
  # not stop the function at its first failing command. A server it started
  # is stopped with it.
  (
    trap bench_stop_server EXIT
    "$@"
  ) >>"$phases" &
  wait $! || echo "run.sh: the $name benchmark failed (its figures may be incomplete)" >&2
}

mkdir "$work/zip" "$work/download" "$work/dxf" "$work/setup" "$work/reportlens"
archive=$(unzip_archive "$zip_divisor")
run_figures "zip extraction" unzip_phases "$archive" "$work/zip"
run_figures "download" download_phases "$download_mib" "$work/download"
drawing=$work/dxf/mixed.dxf
run_figures "DXF" dxf_phases "$drawing" "$entities" "$work/dxf"
drawing_mb=$(bench_mb "$drawing")
rm -f "$drawing"
run_figures "meshing" mesh_phases "$mesh_rounds"
run_figures "Setup launch" setup_launch_phases "$work/setup"
run_figures "reportlens" reportlens_phases "$report_params" "$work/reportlens"

printf 'archive %s (%s MB); download %d MiB over loopback; drawing %d entities (%s MB);\n' \
  "${archive##*/}" "$(bench_mb "$archive")" "$download_mib" \
  "$entities" "$drawing_mb"
printf 'meshing %d rounds of 5 shapes; report of %d parameters. One run each.\n' "$mesh_rounds" "$report_params"
printf 'ratio: the peer'"'"'s time over ours (above 1: the peer is slower); peak: resident high-water mark.\n\n'
# Each script's figures (LABEL, our phase, then each peer as LABEL=PHASE), the
# meshing's here.
{
  unzip_rows
  download_rows
  dxf_rows
  printf '%s\n' $'mesh\tbrepwalk generate\tOCCT mesher=OCCT incremental mesh' $'mesh walk\tbrepwalk walk of every node'
  setup_launch_rows
  reportlens_rows
} | bench_rows "$phases"
