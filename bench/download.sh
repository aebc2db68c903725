#!/usr/bin/env bash
# Times the download manager against curl for one ~200 MB file served on
# loopback by tools/loopback_server: one run each, then the ratios. Not run
# by the tests. bench/run.sh runs the same figures among the others.
#
# Usage: bench/download.sh [MIB]   (default 200)
# Builds the program in its own tree, build-bench (optimised as shipped).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# One curl run's phase: download_curl_phase WORK NAME COPY URL SYNC MIB.
# With SYNC "sync" the copy is synced before the clock stops, as the download
# manager syncs its file before renaming it into place; empty, it is not.
download_curl_phase() {
  local work=$1 name=$2 copy=$3 url=$4 synced=$5 mib=$6
  if ! command -v curl >/dev/null; then
    bench_missing "$name" "$(bench_install_hint curl)"
    return 0
  fi
  local fetch=(curl --silent --show-error --fail --noproxy '*' -o "$copy" "$url")
  if [[ -n $synced ]]; then
    bench_time "$work/peer" bash -c '"${@:2}" && sync "$1"' bash "$copy" "${fetch[@]}" || {
      bench_failed "$name" "$work/peer"
      return 0
    }
  else
    bench_time "$work/peer" "${fetch[@]}" || {
      bench_failed "$name" "$work/peer"
      return 0
    }
  fi
  if ! cmp -s "$work/payload.bin" "$copy"; then
    bench_missing "$name" "failed: its copy differs from the file served"
    return 0
  fi
  bench_phase "$name" "$mib" MiB
}

# The phase lines of one download of a MIB-MiB file each by the download
# manager, curl, and curl with a sync: download_phases MIB WORK. Needs
# download_manager built; the caller's exit trap runs bench_stop_server.
download_phases() {
  local mib=$1 work=$2
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/payload.bin"
  bench_serve "$work" "$work/payload.bin" payload.bin
  local copy=$work/by-download-manager.bin
  if bench_time "$work/manager" "$bench_build/bin/DownloadManager.exe" -u "$bench_url" -p "$copy" \
    --productname Bench --productversion 1 && cmp -s "$work/payload.bin" "$copy"; then
    bench_phase DownloadManager "$mib" MiB
  else
    bench_missing DownloadManager "failed: $(head -n 1 "$work/manager.err")"
  fi
  rm -f "$copy"
  download_curl_phase "$work" "curl -o" "$work/by-curl.bin" "$bench_url" "" "$mib"
  rm -f "$work/by-curl.bin"
  download_curl_phase "$work" "curl -o + sync" "$work/by-curl.bin" "$bench_url" sync "$mib"
  rm -f "$work/by-curl.bin" "$work/payload.bin"
  bench_stop_server
}

# Its figures for bench_rows (lib.sh).
download_rows() {
  printf '%s\n' $'download\tDownloadManager\tcurl=curl -o\tcurl + sync=curl -o + sync'
}

download_main() {
  local mib=${1:-200}
  "$bench_root/scripts/install-deps.sh" curl
  bench_build_targets download_manager
  work=$(mktemp -d "${TMPDIR:-/tmp}/download-bench-XXXXXX")
  trap 'bench_stop_server; rm -rf "$work"' EXIT
  download_phases "$mib" "$work" >"$work/phases.tsv"
  printf 'file: %d MiB over loopback\n\n' "$mib"
  bench_table "$work/phases.tsv"
  echo
  download_rows | bench_rows "$work/phases.tsv"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  download_main "$@"
fi
