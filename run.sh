#!/usr/bin/env bash
# ./run.sh                    installs what is missing, builds, runs the shipped sample
# ./run.sh <program> [args]   runs one built program
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
build_dir=$(scripts/build.sh)

if (($# > 0)); then
  program="$build_dir/bin/$1"
  shift
  if [[ ! -x "$program" ]]; then
    echo "run.sh: no built program named ${program##*/}; built programs: $(ls "$build_dir/bin" | tr '\n' ' ')" >&2
    exit 2
  fi
  exec "$program" "$@"
fi

sample=samples/reportlens/error-report.rawdata
echo "run.sh: reportlens $sample" >&2
"$build_dir/bin/reportlens" "$sample"
