#!/usr/bin/env bash
# Builds one libFuzzer target in its own clang tree (build-fuzz/) and runs it.
#   scripts/fuzz.sh NAME SECONDS     e.g. scripts/fuzz.sh manifest_fuzzer 60
# Targets: manifest_fuzzer, command_line_fuzzer, dwg_fuzzer. The corpus grows in
# build-fuzz/corpus/NAME from the seeds in setup/utils/fuzz/seeds/NAME, if any
# (the drawing reader's from the test drawings in platform/cadhost/tests/fixtures/dwg);
# a crashing input is kept in build-fuzz/findings/NAME.
# Exits non-zero when the fuzzer finds a crash, leak or sanitizer report.
# Installs clang and its fuzzer runtime when missing (apt-get runs only then).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# != 2)) || [[ ! "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 NAME SECONDS" >&2
  exit 2
fi
name=$1
seconds=$2

scripts/install-deps.sh clang-14 libclang-rt-14-dev

build_dir=build-fuzz
if [[ ! -f "$build_dir/build.ninja" ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -G Ninja -DNORVANE_FUZZ=ON >&2
fi
cmake --build "$build_dir" --target "$name" >&2

corpus="$build_dir/corpus/$name"
findings="$build_dir/findings/$name"
mkdir -p "$corpus" "$findings"
options=(-max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1)
dictionary="setup/utils/fuzz/$name.dict"
if [[ -f "$dictionary" ]]; then
  options+=(-dict="$dictionary")
fi
# Checked-in seeds give the fuzzer shapes it would take long to build alone.
corpora=("$corpus")
seeds="setup/utils/fuzz/seeds/$name"
if [[ "$name" == dwg_fuzzer ]]; then
  seeds="platform/cadhost/tests/fixtures/dwg"
fi
if [[ -d "$seeds" ]]; then
  corpora+=("$seeds")
fi
exec "$build_dir/bin/$name" "${options[@]}" "${corpora[@]}"
