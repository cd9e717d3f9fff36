#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# tests of the frame logic and the integration tests, which rostest runs
# against a ROS master of their own; then the same tests under the
# sanitizers (scripts/test-sanitized.sh) and a bounded fuzz run
# (scripts/fuzz.sh, which counts as one test). The fuzzer runs beside the
# sanitized tests: they spend most of their time waiting on their masters
# and nodes, and each of the two keeps one core busy at most.
#
# The sanitized tree and the fuzz harness compile while the first stage's
# tests run, at the lowest CPU and I/O priority (nice 19, idle I/O class):
# those tests too mostly wait on masters, nodes and frame clocks, and the
# compilers take only the time the tests leave, so the tests see a machine
# as quiet as without them. The builds use line tables for debug
# information (DEBUG_INFO=lines of scripts/build.sh), the sanitized tree -O1
# (scripts/test-sanitized.sh).
#
# Prints one line per stage with its wall time and the load average at its
# start and end ("stage ...: N s, load ..."), repeats them before the end, and
# ends with "tests: N passed, N failed" over all stages.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

stage_lines=()
load_now() { cut -d' ' -f1-3 /proc/loadavg; }
seconds_since() { awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.0f", now - start }'; }
# timed NAME COMMAND...: runs the command, prints and keeps the stage's line;
# returns the command's status.
timed() {
  local name="$1" start load_start rc=0
  shift
  start=$(date +%s.%N)
  load_start=$(load_now)
  "$@" || rc=$?
  stage_line "$name" "$start" "$load_start"
  return "$rc"
}
stage_line() {  # NAME START LOAD_AT_START
  local line
  line=$(printf 'stage %s: %s s, load %s at start, %s at end' "$1" \
    "$(seconds_since "$2")" "$3" "$(load_now)")
  echo "$line"
  stage_lines+=("$line")
}
total_start=$(date +%s.%N)
total_load=$(load_now)

timed "install" bash "$REPO_ROOT/scripts/install-deps.sh"
# The gcc tree: what the first stage's tests run, with full optimisation.
timed "build (gcc)" env DEBUG_INFO=lines bash "$REPO_ROOT/scripts/build.sh"

# Further stages: the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded fuzz run (FUZZ_SECONDS, default
# 180). TAVREL_SKIP_SANITIZED=1 or TAVREL_SKIP_FUZZ=1 leave a stage out.
sanitized=false
fuzz=false
[ "${TAVREL_SKIP_SANITIZED:-0}" = "1" ] || sanitized=true
[ "${TAVREL_SKIP_FUZZ:-0}" = "1" ] || fuzz=true
sanitized_log="$BUILD_DIR/test-sanitized.log"
fuzz_log="$BUILD_DIR/fuzz-stage.log"
background_stages="$BUILD_DIR/background-stages"
# Each of these writes to its stage's log (the stage's line to the console).
sanitized_build() {
  bash "$REPO_ROOT/scripts/test-sanitized.sh" --build-only > "$sanitized_log" 2>&1
}
fuzz_build() { bash "$REPO_ROOT/scripts/fuzz.sh" --build-only > "$fuzz_log" 2>&1; }
sanitized_run() { bash "$REPO_ROOT/scripts/test-sanitized.sh" --run-only >> "$sanitized_log" 2>&1; }
# The two builds, one after the other, at the lowest priority; each leaves
# its stage line in $background_stages and a file NAME.built when it worked.
background_builds() {
  local start load_start
  rm -rf "$background_stages"
  mkdir -p "$background_stages"
  if [ "$sanitized" = true ]; then
    start=$(date +%s.%N)
    load_start=$(load_now)
    sanitized_build && touch "$background_stages/sanitized.built" || true
    stage_line "build (sanitized tests, low priority beside the tests)" "$start" "$load_start" \
      >> "$background_stages/lines"
  fi
  if [ "$fuzz" = true ]; then
    start=$(date +%s.%N)
    load_start=$(load_now)
    fuzz_build && touch "$background_stages/fuzz.built" || true
    stage_line "build (fuzzer, low priority beside the tests)" "$start" "$load_start" \
      >> "$background_stages/lines"
  fi
}
builds_pid=""
if [ "$sanitized" = true ] || [ "$fuzz" = true ]; then
  background_builds_start=$(date +%s.%N)
  background_builds_load=$(load_now)
  (
    renice -n 19 -p "$BASHPID" > /dev/null
    ionice -c 3 -p "$BASHPID" 2> /dev/null || true
    background_builds
  ) &
  builds_pid=$!
fi

rm -rf "$BUILD_DIR/test_results"
# Each test writes a JUnit file; a failing test does not stop the others.
timed "tests (gcc)" cmake --build "$BUILD_DIR" --target run_tests -- -k || true

if ! read_test_results "$BUILD_DIR/test_results"; then
  echo "no test results found"
  [ -z "$builds_pid" ] || wait "$builds_pid" || true
  exit 1
fi
status=$result_status
echo "$result_line"
echo "unit and integration tests: $passed passed, $failed failed"

sanitized_built=false
fuzz_built=false
if [ -n "$builds_pid" ]; then
  wait "$builds_pid" || true
  while IFS= read -r line; do
    echo "$line"
    stage_lines+=("$line")
  done < "$background_stages/lines"
  stage_line "tests (gcc) and the low-priority builds, side by side" "$background_builds_start" \
    "$background_builds_load"
  if [ "$sanitized" = true ]; then
    if [ -e "$background_stages/sanitized.built" ]; then sanitized_built=true; else tail -n 40 "$sanitized_log"; fi
  fi
  if [ "$fuzz" = true ]; then
    if [ -e "$background_stages/fuzz.built" ]; then fuzz_built=true; else tail -n 40 "$fuzz_log"; fi
  fi
fi

together_start=$(date +%s.%N)
together_load=$(load_now)
fuzz_pid=""
if [ "$fuzz_built" = true ]; then
  (
    start=$(date +%s.%N)
    load_start=$(load_now)
    rc=0
    bash "$REPO_ROOT/scripts/fuzz.sh" --run-only >> "$fuzz_log" 2>&1 || rc=$?
    printf 'stage fuzz run: %s s, load %s at start, %s at end\n' \
      "$(seconds_since "$start")" "$load_start" "$(load_now)" > "$fuzz_log.stage"
    exit "$rc"
  ) &
  fuzz_pid=$!
fi
if [ "$sanitized_built" = true ]; then
  timed "tests (sanitized)" sanitized_run || true
  tail -n 40 "$sanitized_log"
fi
fuzz_status=1
if [ -n "$fuzz_pid" ]; then
  fuzz_status=0
  wait "$fuzz_pid" || fuzz_status=$?
  cat "$fuzz_log.stage"
  stage_lines+=("$(cat "$fuzz_log.stage")")
  tail -n 20 "$fuzz_log"
fi
if [ "$sanitized" = true ] && [ "$fuzz" = true ]; then
  stage_line "sanitized tests and fuzz run, side by side" "$together_start" "$together_load"
fi

if [ "$sanitized" = true ]; then
  counts=$(grep -E '^sanitized tests: [0-9]+ passed, [0-9]+ failed' "$sanitized_log" | tail -n 1 || true)
  if [ -n "$counts" ]; then
    passed=$((passed + $(echo "$counts" | sed -E 's/.*: ([0-9]+) passed.*/\1/')))
    stage_failed=$(echo "$counts" | sed -E 's/.* ([0-9]+) failed.*/\1/')
  else
    echo "sanitized stage: no result (build failed?), see $sanitized_log"
    stage_failed=1
  fi
  failed=$((failed + stage_failed))
  [ "$stage_failed" -eq 0 ] || status=1
fi
if [ "$fuzz" = true ]; then
  if [ "$fuzz_status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    echo "fuzz stage failed, see $fuzz_log"
    failed=$((failed + 1))
    status=1
  fi
fi

stage_line "all" "$total_start" "$total_load" > /dev/null
echo
echo "stage times ($(nproc) cores):"
printf '  %s\n' "${stage_lines[@]}"
echo "tests: $passed passed, $failed failed"
exit "$status"
