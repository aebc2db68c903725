#!/usr/bin/env bash
# Configures the build tree once and brings it up to date; prints its path last.
# SANITIZE=address,undefined (or thread) builds a separate tree with those sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
configure=(-G Ninja)
if [[ -n "${SANITIZE:-}" ]]; then
  build_dir="build-sanitize-${SANITIZE//,/-}"
  configure+=("-DSANITIZE=${SANITIZE}")
fi

if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" "${configure[@]}" >&2
fi
# Targets named as arguments are built alone; none: everything.
cmake --build "$build_dir" ${1:+--target "$@"} >&2
echo "$build_dir"
