# Sourced by the other scripts: where the build lives and which Python the
# ROS tools run with (catkin, genmsg and roslaunch need Debian's python3).
REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$REPO_ROOT/build}"
export PATH="/usr/bin:/bin:$PATH"
export ROS_PYTHON_VERSION=3

# Reads the JUnit files under $1 with catkin_test_results, prints them, and
# sets result_line (catkin's "Summary: ..." line), passed, failed and
# result_status (non-zero when a test failed). Returns 1 when there are no
# results at all.
read_test_results() {
  local summary total errors failures skipped
  summary=$(catkin_test_results --verbose "$1" 2>&1) && result_status=0 || result_status=$?
  echo "$summary" | grep -v '^Summary' || true
  result_line=$(echo "$summary" | grep '^Summary:' | tail -n 1 || true)
  [ -n "$result_line" ] || return 1
  total=$(echo "$result_line" | sed -E 's/.*Summary: ([0-9]+) tests.*/\1/')
  errors=$(echo "$result_line" | sed -E 's/.* ([0-9]+) errors.*/\1/')
  failures=$(echo "$result_line" | sed -E 's/.* ([0-9]+) failures.*/\1/')
  skipped=$(echo "$result_line" | sed -E 's/.* ([0-9]+) skipped.*/\1/')
  [ "$total" != "0" ] || return 1
  passed=$((total - errors - failures - skipped))
  failed=$((errors + failures))
}
