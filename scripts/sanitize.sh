#!/usr/bin/env bash
# The whole suite under the address and undefined-behaviour sanitizers, then
# the programs whose tests run threads under the thread sanitizer, each in a
# tree of its own (build-sanitize-address-undefined, build-sanitize-thread).
# Not part of ./test.sh: CI's time is for the ordinary suite.
#   scripts/sanitize.sh           both
#   scripts/sanitize.sh address   only the first
#   scripts/sanitize.sh thread    only the second
# Exits non-zero when any test fails or a sanitizer reports.
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:-all}
case "$which" in all | address | thread) ;; *) echo "usage: $0 [all|address|thread]" >&2; exit 2 ;; esac

# Test programs that start threads of their own or test code that does.
threaded=(platform_estimating_tests platform_imaging_tests imgenabler_unit_tests costra_unit_tests
  platform_cadhost_annotation_tests setup_gui_tests
  download_manager_tests package_installer_tests nvreg_tests setup_process_tests setup_logging_tests
  setup_analytics_tests setup_workflow_tests platform_win_tests)

scripts/install-deps.sh
status=0
# A sanitizer report ends the test that made it, with its report as output.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
if [[ "$which" != thread ]]; then
  echo "== address and undefined-behaviour sanitizers: every test" >&2
  SANITIZE=address,undefined ./test.sh || status=1
fi
if [[ "$which" != address ]]; then
  echo "== thread sanitizer: ${threaded[*]}" >&2
  tree=$(SANITIZE=thread scripts/build.sh "${threaded[@]}")
  # Only the programs built here take part; the others' placeholders are left out.
  xvfb-run -a ctest --test-dir "$tree" --output-on-failure --no-tests=error -j "$(nproc)" -E '_NOT_BUILT' || status=1
fi
exit $status
