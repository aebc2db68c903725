#!/usr/bin/env bash
# Times the download manager against curl for one ~200 MB file served on
# loopback by tools/loopback_server: one run each, then the ratios. Not run
# by the tests.
#
# Usage: bench/download.sh
# Builds the program in its own tree, build-bench (optimised as shipped).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
"$root/scripts/install-deps.sh" curl
if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_BENCH=ON >&2
fi
cmake --build "$build" --target download_manager >&2
program=$build/bin/DownloadManager.exe

work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

size_mib=200
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/payload.bin"
printf '{"paths": {"/payload.bin": {"body_file": "%s", "content_type": "application/octet-stream"}}}\n' \
  "$work/payload.bin" >"$work/config.json"

/usr/bin/python3 "$root/tools/loopback_server/loopback_server.py" "$work/record.jsonl" "$work/config.json" \
  >"$work/port" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do
  [[ -s $work/port ]] && break
  sleep 0.05
done
port=$(head -n 1 "$work/port")
[[ -n $port ]] || { echo "download.sh: the loopback server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
url="http://127.0.0.1:$port/payload.bin"

seconds() { date +%s.%N; }

start=$(seconds)
"$program" -u "$url" -p "$work/by-download-manager.bin" --productname Bench --productversion 1
end=$(seconds)
manager=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

start=$(seconds)
curl --silent --show-error --fail --noproxy '*' -o "$work/by-curl.bin" "$url"
end=$(seconds)
reference=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

# The download manager syncs its file before renaming it into place; curl
# does not, so a third run adds that sync for a like-for-like figure.
start=$(seconds)
curl --silent --show-error --fail --noproxy '*' -o "$work/by-curl-synced.bin" "$url"
sync "$work/by-curl-synced.bin"
end=$(seconds)
synced=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

cmp -s "$work/payload.bin" "$work/by-download-manager.bin" || { echo "download.sh: the download manager's copy differs" >&2; exit 1; }
cmp -s "$work/payload.bin" "$work/by-curl.bin" || { echo "download.sh: curl's copy differs" >&2; exit 1; }

printf 'file:             %d MiB over loopback\n' "$size_mib"
printf 'DownloadManager:  %.3f s\n' "$manager"
printf 'curl -o:          %.3f s\n' "$reference"
printf 'curl -o + sync:   %.3f s\n' "$synced"
printf 'ratio:            %.2f (DownloadManager / curl)\n' "$(awk -v m="$manager" -v r="$reference" 'BEGIN { print m / r }')"
printf 'ratio with sync:  %.2f (DownloadManager / curl + sync)\n' "$(awk -v m="$manager" -v r="$synced" 'BEGIN { print m / r }')"
