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

# Starts a ROS master on the port of ROS_MASTER_URI (11311 by default) unless
# one answers there, and stops it when the calling script exits; a master
# that was already running is left alone. Its log goes to $1/roscore.log.
master_online() {
  python3 -c 'import rosgraph, sys; sys.exit(0 if rosgraph.is_master_online() else 1)' 2>/dev/null
}
own_master_pid=""
stop_own_master() {
  if [ -n "$own_master_pid" ]; then
    kill -INT "$own_master_pid" 2>/dev/null || true
    wait "$own_master_pid" 2>/dev/null || true
  fi
}
ensure_master() {
  local log="$1/roscore.log" port
  master_online && return 0
  port="$(python3 -c 'import rosgraph, urllib.parse; print(urllib.parse.urlparse(rosgraph.get_master_uri()).port or 11311)')"
  echo "demo: starting a ROS master on port $port"
  roscore -p "$port" > "$log" 2>&1 &
  own_master_pid=$!
  trap stop_own_master EXIT
  for _ in $(seq 1 100); do
    master_online && return 0
    if ! kill -0 "$own_master_pid" 2>/dev/null; then
      echo "demo: the master did not start, see $log" >&2
      exit 1
    fi
    sleep 0.2
  done
  echo "demo: no master after 20 s, see $log" >&2
  exit 1
}

# Exits with status 2 and a message naming the choices unless $2, the
# value given to option $1, is one of the rest: one_of --pairing "$2" newest nearest.
one_of() {
  local option="$1" value="$2" choice
  shift 2
  for choice in "$@"; do [ "$value" = "$choice" ] && return 0; done
  local wanted="$1"
  if [ $# -gt 1 ]; then
    wanted="$(printf '%s, ' "${@:1:$#-1}")"
    wanted="${wanted%, } or ${*: -1}"
  fi
  echo "demo: $option wants $wanted" >&2
  exit 2
}

# Prints the comment block at the top of script $1 (after its first line,
# up to the first line that is no comment) without the comment marks: the
# script's --help.
print_usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$1"
}

# Copies standard input to standard output up to and including the end of
# a summary, and drops the rest while reading on: what a launch prints once
# its summary is out is the shutdown of its nodes, in which roslaunch calls
# the node that ended it a REQUIRED process that died. The summary begins
# with a line that contains $1 and ends with the next line of only '=', or
# with that first line itself when $2 is "one line".
until_summary_end() {
  awk -v start="$1" -v single="${2:-}" '
    !done { print; fflush() }
    index($0, start) { inside = 1; if (single == "one line") done = 1 }
    inside && /^=+$/ { done = 1 }'
}
