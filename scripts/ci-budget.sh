#!/usr/bin/env bash
# Measures what CI's smallest machine pays for ./test.sh: a fresh clone of
# this repository's HEAD, built cold (no compiler cache) and tested on two
# cores. Prints the build time, the test time and the total, in minutes and
# seconds. Not part of ./test.sh.
#
# Usage: scripts/ci-budget.sh [CORES]    (default "0,1": the two cores it runs on)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-budget-XXXXXX")
trap 'rm -rf "$work"' EXIT

git clone --quiet --no-hardlinks "$root" "$work/clone"
cd "$work/clone"
"$root/scripts/install-deps.sh"

export CCACHE_DISABLE=1
seconds() { date +%s; }
show() { printf '%s\t%dm%02ds\n' "$1" $(($2 / 60)) $(($2 % 60)); }

start=$(seconds)
taskset -c "$cores" scripts/build.sh >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
built=$(seconds)
# The same command CI runs; the tree is built, so this is the tests' time.
status=0
taskset -c "$cores" ./test.sh >"$work/test.log" 2>&1 || status=$?
tested=$(seconds)

echo "ci-budget: $(git rev-parse --short HEAD) on cores $cores, compiler cache off"
show build $((built - start))
show tests $((tested - built))
show total $((tested - start))
if ((status != 0)); then
  echo "ci-budget: ./test.sh failed ($status); its last lines:" >&2
  tail -n 30 "$work/test.log" >&2
fi
exit "$status"
