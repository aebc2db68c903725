# The machine of its own the Setup sample runs on (sourced by ./run.sh and
# bench/setup_launch.sh): under RUN, made afresh, its deployment, registry
# store, system root, temporary and user data folders. The engine Setup
# starts is the recording stand-in, which writes the arguments it received
# to RUN/engine.json.
# Usage: sample_machine SAMPLES RUN, both absolute (Setup changes its working
# folder while the engine runs); exports the machine's environment.
# shellcheck shell=bash
sample_machine() {
  local samples=$1 run=$2
  rm -rf "$run"
  # shellcheck disable=SC2174 # every folder named is made here, each 0700
  mkdir -p -m 0700 "$run" "$run/system root" "$run/tmp" "$run/data"
  export NORVANE_DEPLOYMENT="$samples/deployment.json"
  export NORVANE_REGISTRY="$run/registry.sqlite"
  export NORVANE_SYSTEM_ROOT="$run/system root"
  export NORVANE_ANALYTICS_RECORD="$run/analytics.jsonl"
  export NVCHILD_RECORD="$run/engine.json"
  export TMPDIR="$run/tmp"
  export XDG_DATA_HOME="$run/data"
}
