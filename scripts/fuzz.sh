#!/usr/bin/env bash
# Builds the libFuzzer harness of the frame cycle with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer into $FUZZ_BUILD_DIR (default: $BUILD_DIR
# with "_fuzz" appended) and runs it, starting from the committed seed corpus
# (tavrel_kinect/fuzz/corpus), for FUZZ_SECONDS seconds (default 180).
#
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh          # a longer run
#   FUZZ_RUNS=10000000 FUZZ_SECONDS=0 bash scripts/fuzz.sh   # a number of executions
#   FUZZ_JOBS=2 ...                                # parallel fuzzing processes
#
# New inputs go to $FUZZ_BUILD_DIR/corpus, never into the repository; a
# crash, hang (FUZZ_TIMEOUT seconds for one input, default 10), leak or
# out-of-memory leaves its input in $FUZZ_BUILD_DIR/artifacts/ and makes the
# script exit non-zero. The last lines say how many inputs ran under each of
# the detector's rules (the first byte of an input picks them) and how many
# were executed in all.
#
#   scripts/fuzz.sh [--build-only | --run-only]
#
# --build-only stops after the build, --run-only runs an already built
# harness (scripts/test.sh builds it first and runs it beside the sanitized
# tests, which mostly wait on their masters).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

build=true
run=true
case "${1:-}" in
  --build-only) run=false ;;
  --run-only) build=false ;;
  "") ;;
  *) echo "fuzz: unknown option $1" >&2; exit 2 ;;
esac

FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-${BUILD_DIR%/}_fuzz}"
FUZZ_SECONDS="${FUZZ_SECONDS:-180}"
FUZZ_RUNS="${FUZZ_RUNS:--1}"
FUZZ_JOBS="${FUZZ_JOBS:-1}"
FUZZ_TIMEOUT="${FUZZ_TIMEOUT:-10}"
SEEDS="$REPO_ROOT/tavrel_kinect/fuzz/corpus"

binary="$FUZZ_BUILD_DIR/devel/lib/tavrel_kinect/fuzz_frame_cycle"
if [ "$build" = true ]; then
  mkdir -p "$FUZZ_BUILD_DIR"
  CC=clang CXX=clang++ cmake -S "$REPO_ROOT" -B "$FUZZ_BUILD_DIR" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCATKIN_DEVEL_PREFIX="$FUZZ_BUILD_DIR/devel" \
    -DPYTHON_EXECUTABLE=/usr/bin/python3 \
    -DCATKIN_ENABLE_TESTING=ON \
    -DTAVREL_KINECT_FUZZ=ON > "$FUZZ_BUILD_DIR/configure.log" 2>&1 \
    || { cat "$FUZZ_BUILD_DIR/configure.log"; exit 1; }
  cmake --build "$FUZZ_BUILD_DIR" --target fuzz_frame_cycle -j"${JOBS:-$(nproc)}"
fi
[ "$run" = true ] || exit 0
[ -x "$binary" ] || { echo "fuzz: no harness at $binary (build it first)" >&2; exit 1; }

mkdir -p "$FUZZ_BUILD_DIR/corpus" "$FUZZ_BUILD_DIR/artifacts"
rm -f "$FUZZ_BUILD_DIR"/fuzz-*.log
# Findings of earlier runs stay in artifacts/; only this run's are counted.
started="$FUZZ_BUILD_DIR/.fuzz_started"
touch "$started"
log="$FUZZ_BUILD_DIR/fuzz.log"
args=(-max_total_time="$FUZZ_SECONDS" -runs="$FUZZ_RUNS" -timeout="$FUZZ_TIMEOUT" -rss_limit_mb=2048
      -artifact_prefix="$FUZZ_BUILD_DIR/artifacts/" -print_final_stats=1)
if [ "$FUZZ_JOBS" -gt 1 ]; then
  args+=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS")
fi

echo "fuzz: ${FUZZ_SECONDS}s (runs ${FUZZ_RUNS}, jobs ${FUZZ_JOBS}) from $(ls "$SEEDS" | wc -l) seeds; log in $log"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
(cd "$FUZZ_BUILD_DIR" && "$binary" "${args[@]}" "$FUZZ_BUILD_DIR/corpus" "$SEEDS") > "$log" 2>&1 || status=$?
# With -jobs each worker logs to fuzz-N.log in the working directory.
cat "$FUZZ_BUILD_DIR"/fuzz-*.log >> "$log" 2>/dev/null || true

executed=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
# The harness prints "fuzz rules: <rules>: <n> inputs" at exit, one line per
# rule and process.
grep -h '^fuzz rules: ' "$log" | awk -F': ' '{split($3, n, " "); sum[$2] += n[1]} END {for (r in sum) print r "\t" sum[r]}' \
  | sort | while IFS=$'\t' read -r rules count; do echo "fuzz: $count inputs with $rules"; done
findings=$(find "$FUZZ_BUILD_DIR/artifacts" -type f -newer "$started" | wc -l)
grep -E '^==[0-9]+==ERROR|runtime error|SUMMARY|Test unit written|ALARM|out-of-memory|DEDUP_TOKEN' "$log" | head -40 || true
echo "fuzz: executed $executed inputs, $findings finding(s), exit status $status"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 60 "$log"
  exit 1
fi
