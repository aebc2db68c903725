#!/usr/bin/env bash
# Runs Costra on the sample configuration in a private run folder (its own
# registry store and user folders, a fresh copy of the configuration).
# With a display the program is shown and runs until the user closes it;
# without one it runs headless: it starts, writes a text view of its main
# frame, closes, and the view is printed.
# Usage: scripts/run-costra.sh BUILD_DIR [extra arguments for Costra]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1
shift
run="$PWD/$build_dir/samples/costra-run"
rm -rf "$run"
mkdir -p -m 0700 "$run" "$run/data" "$run/config-home"
cp -r samples/costra/Plant "$run/Plant"
export NORVANE_REGISTRY="$run/registry.sqlite"
export XDG_DATA_HOME="$run/data"
export XDG_CONFIG_HOME="$run/config-home"
export NORVANE_DIALOG_RECORD="$run/dialogs.jsonl"
arguments=("/config=$run/Plant/ZQW.INI" "$run/Plant/JOBS/plant-room.zqj" "$@")
if [[ -n "${DISPLAY:-}" && "${NORVANE_UI:-}" != headless ]]; then
  echo "run.sh: Costra ${arguments[*]}" >&2
  exec "$build_dir/bin/Costra" "${arguments[@]}"
fi
export NORVANE_UI=headless
# The script's file names are relative to the run folder.
cd "$run"
export NORVANE_UI_SCRIPT="$OLDPWD/samples/costra/headless-script.jsonl"
echo "run.sh: Costra ${arguments[*]} (headless)" >&2
status=0
"$OLDPWD/$build_dir/bin/Costra" "${arguments[@]}" || status=$?
if [[ -f frame.txt ]]; then
  cat frame.txt
fi
echo "Costra exit code: $status"
exit "$status"
