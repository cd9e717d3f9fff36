#!/usr/bin/env bash
# Builds the tests with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into $SANITIZED_BUILD_DIR (default: $BUILD_DIR with "_asan" appended) and
# runs them there. Any sanitizer report, from a test binary or from the node
# that a rostest starts, fails the run: the sanitizers abort on the first
# error and write their reports to $SANITIZED_BUILD_DIR/sanitizer-logs/,
# which must stay empty. Ends with "sanitized tests: N passed, N failed".
#
#   scripts/test-sanitized.sh [--build-only | --run-only]
#
# Only what the selected tests need is compiled (the targets
# build_for_run_tests_..., see the top-level CMakeLists.txt): no benchmark,
# no demo node, no test that this stage leaves out. --build-only stops after
# the build, --run-only runs an already built tree (scripts/test.sh builds
# first, then runs these tests while the fuzzer runs beside them).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

build=true
run=true
case "${1:-}" in
  --build-only) run=false ;;
  --run-only) build=false ;;
  "") ;;
  *) echo "test-sanitized: unknown option $1" >&2; exit 2 ;;
esac

SANITIZED_BUILD_DIR="${SANITIZED_BUILD_DIR:-${BUILD_DIR%/}_asan}"
logs="$SANITIZED_BUILD_DIR/sanitizer-logs"
flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"

# Every test target but those matching TAVREL_SANITIZED_SKIP. Left out by
# default:
# - the nodelet tests: their manager is Debian's uninstrumented nodelet
#   binary, which cannot load a plugin built with the sanitizers (the same
#   node code runs instrumented in every other rostest);
# - the tests that run for a fixed wall-clock time (long run, demo end to
#   end, record and replay), which the first stage runs already;
# - the golden run: it renders the demo's full script (1555 frames at
#   640 x 480) to feed one detector, and compares digests. Under the
#   sanitizers that puts nothing new under them: the same frame cycle runs
#   instrumented in the soak (100000 frames through every mode, damaged
#   clouds, camera restarts), the extractor and detector tests (full-size
#   random, adversarial and odd-layout clouds against the reference) and the
#   fuzzer (arbitrary bytes); the renderer runs instrumented in test_scene.
#   The first stage runs the golden run and checks its outputs.
skip="${TAVREL_SANITIZED_SKIP:-nodelet|long_run|demo_e2e|record_replay|golden_run}"
test_targets() {
  cmake --build "$SANITIZED_BUILD_DIR" --target help \
    | sed -nE 's/^\.\.\. (run_tests_[A-Za-z0-9_]+_(gtest|rostest)_[^ ]+)$/\1/p' | grep -vE "$skip" || true
}

# Line tables as debug information and -O1 (see scripts/build.sh): the
# reports keep their functions and lines, and the tree compiles faster.
if [ "$build" = true ]; then
  DEBUG_INFO="${DEBUG_INFO:-lines}" OPTIMIZE="${OPTIMIZE:--O1}" CC=clang CXX=clang++ CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined" \
    BUILD_DIR="$SANITIZED_BUILD_DIR" CMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" CONFIGURE_ONLY=1 \
    bash "$REPO_ROOT/scripts/build.sh"
  targets=$(test_targets)
  echo "sanitized: building the programs of $(echo "$targets" | wc -w) test targets (skipping /$skip/)"
  # shellcheck disable=SC2086
  cmake --build "$SANITIZED_BUILD_DIR" -j"${JOBS:-$(nproc)}" --target $(printf 'build_for_%s ' $targets)
fi
[ "$run" = true ] || exit 0

rm -rf "$SANITIZED_BUILD_DIR/test_results" "$logs"
mkdir -p "$logs"
# Reports go to files as well as to the test's output, so that a report from
# a node that rostest runs in the background is not lost.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$logs/asan"
export LSAN_OPTIONS="suppressions=$REPO_ROOT/tavrel_kinect/fuzz/lsan_ros.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
targets=$(test_targets)
echo "sanitized: running $(echo "$targets" | wc -w) test targets (skipping /$skip/)"
# One at a time (no -j): the programs are built, so this only runs them.
# shellcheck disable=SC2086
cmake --build "$SANITIZED_BUILD_DIR" --target $targets -- -k || true

if ! read_test_results "$SANITIZED_BUILD_DIR/test_results"; then
  echo "sanitized: no test results found"
  exit 1
fi
status=$result_status
reports=$(grep -lE 'ERROR: |runtime error' -r "$logs" | wc -l || true)
if [ "$reports" -ne 0 ]; then
  echo "sanitized: $reports sanitizer report(s):"
  for f in $(grep -lE 'ERROR: |runtime error' -r "$logs"); do echo "--- $f"; head -n 40 "$f"; done
  # A report from a process that is not itself a test (the node under a
  # rostest) fails the stage as one more failed test.
  failed=$((failed + 1))
  status=1
fi
echo "$result_line"
echo "sanitized tests: $passed passed, $failed failed"
exit "$status"
