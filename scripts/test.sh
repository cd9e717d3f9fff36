#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# tests of the frame logic and the integration tests, which rostest runs
# against a ROS master of their own; then the same tests under the
# sanitizers (scripts/test-sanitized.sh) and a bounded fuzz run
# (scripts/fuzz.sh, which counts as one test). Ends with
# "tests: N passed, N failed" over all stages.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$REPO_ROOT/scripts/install-deps.sh"
bash "$REPO_ROOT/scripts/build.sh"

rm -rf "$BUILD_DIR/test_results"
# Each test writes a JUnit file; a failing test does not stop the others.
cmake --build "$BUILD_DIR" --target run_tests -- -k || true

if ! read_test_results "$BUILD_DIR/test_results"; then
  echo "no test results found"
  exit 1
fi
status=$result_status
echo "$result_line"
echo "unit and integration tests: $passed passed, $failed failed"

# Further stages: the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then a bounded fuzz run (FUZZ_SECONDS, default
# 180). TAVREL_SKIP_SANITIZED=1 or TAVREL_SKIP_FUZZ=1 leave a stage out.
if [ "${TAVREL_SKIP_SANITIZED:-0}" != "1" ]; then
  stage_log="$BUILD_DIR/test-sanitized.log"
  bash "$REPO_ROOT/scripts/test-sanitized.sh" 2>&1 | tee "$stage_log" | tail -n 40 || true
  counts=$(grep -E '^sanitized tests: [0-9]+ passed, [0-9]+ failed' "$stage_log" | tail -n 1 || true)
  if [ -n "$counts" ]; then
    passed=$((passed + $(echo "$counts" | sed -E 's/.*: ([0-9]+) passed.*/\1/')))
    stage_failed=$(echo "$counts" | sed -E 's/.* ([0-9]+) failed.*/\1/')
  else
    echo "sanitized stage: no result (build failed?), see $stage_log"
    stage_failed=1
  fi
  failed=$((failed + stage_failed))
  [ "$stage_failed" -eq 0 ] || status=1
fi
if [ "${TAVREL_SKIP_FUZZ:-0}" != "1" ]; then
  if bash "$REPO_ROOT/scripts/fuzz.sh"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
fi

echo "tests: $passed passed, $failed failed"
exit "$status"
