#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# tests of the frame logic and the integration tests, which rostest runs
# against a ROS master of their own. Ends with "tests: N passed, N failed".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$REPO_ROOT/scripts/install-deps.sh"
bash "$REPO_ROOT/scripts/build.sh"

rm -rf "$BUILD_DIR/test_results"
# Each test writes a JUnit file; a failing test does not stop the others.
cmake --build "$BUILD_DIR" --target run_tests -- -k || true

summary=$(catkin_test_results --verbose "$BUILD_DIR/test_results" 2>&1) && status=0 || status=$?
echo "$summary" | grep -v '^Summary' || true
line=$(echo "$summary" | grep '^Summary:' | tail -n 1)
total=$(echo "$line" | sed -E 's/.*Summary: ([0-9]+) tests.*/\1/')
errors=$(echo "$line" | sed -E 's/.* ([0-9]+) errors.*/\1/')
failures=$(echo "$line" | sed -E 's/.* ([0-9]+) failures.*/\1/')
skipped=$(echo "$line" | sed -E 's/.* ([0-9]+) skipped.*/\1/')
if [ -z "$line" ] || [ "$total" = "0" ]; then
  echo "no test results found"
  exit 1
fi
echo "$line"
echo "tests: $((total - errors - failures - skipped)) passed, $((errors + failures)) failed"
exit "$status"
