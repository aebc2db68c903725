#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; exits non-zero on any failure.
# Every test runs under a virtual display so that windowed tests (label "gui") have one.
# SANITIZE=address,undefined ./test.sh runs the same tests in a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
build_dir=$(scripts/build.sh)
exec xvfb-run -a ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
