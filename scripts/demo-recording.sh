#!/usr/bin/env bash
# Recordings of real people (a depth camera's frames and its skeleton
# tracker's joints) played through the hand detector, one after another, each
# ending with its summary; the first recordings also get a contact sheet and
# a timeline. Called by scripts/demo.sh for its --recording option.
#
#   scripts/demo.sh --recording [DIR] [--rate HZ] [--xyzrgb] [--pictures N] [--fresh] [--baseline] [--touch-rules joints|depth]
#                   [--hand-points sphere|hand] [--hand-state ratio|shape] [--no-setup]
#
#   --recording DIR  a recording folder (camera.txt, depth.u16.gz, joints.csv)
#                    or a folder of them (default: ../shared/recordings
#                    beside the repository)
#   --rate HZ        play at HZ frames a second (0: each recording's own
#                    rate) instead of in lock step, where each frame waits
#                    for the detector's answer and the summaries are exact
#   --xyzrgb         clouds in a driver's XYZRGB layout (32 bytes a point)
#   --pictures N     contact sheet and timeline for the first N recordings (1)
#   --fresh          a detector of its own for each recording (one launch
#                    each, about 3 s more per recording), so that no
#                    recording starts with what the previous one left in the
#                    detector (modes, gesture states, the last report)
#   --baseline       --fresh, and at the end the table per action over every
#                    recording played (frames paired, hands found, closed,
#                    recordings with a touch report, with the hands-together
#                    report, with the HANDSTOGETHER notice)
#   --touch-rules R  the detector's touch rules: joints (default) or depth
#   --hand-points P  the detector's hand points: sphere (default) or hand
#   --hand-state S   the detector's hand state: ratio (default) or shape
#   --no-setup       skip installing and building (an already built tree)
#
# Output goes to $DEMO_OUTPUT (default: $BUILD_DIR/demo/recordings):
# console.log, summary.txt, results.txt (one line per frame, one per
# recording), <recording>_contact_sheet_<rules>.png,
# <recording>_timeline_<rules>.png (the rules the detector reported, as
# newest-joints-sphere-ratio), baseline.md with --baseline.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

recording="$REPO_ROOT/../shared/recordings"
rate=""
xyzrgb=false
pictures=1
baseline=false
fresh=false
setup=true
touch_rules=joints
hand_points=sphere
hand_state=ratio
while [ $# -gt 0 ]; do
  case "$1" in
    --recording)
      if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then recording="$2"; shift; fi ;;
    --rate) rate="$2"; shift ;;
    --xyzrgb) xyzrgb=true ;;
    --pictures) pictures="$2"; shift ;;
    --fresh) fresh=true ;;
    --baseline) baseline=true; fresh=true ;;
    --touch-rules)
      one_of --touch-rules "${2:-}" joints depth
      touch_rules="$2"; shift ;;
    --hand-points)
      one_of --hand-points "${2:-}" sphere hand
      hand_points="$2"; shift ;;
    --hand-state)
      one_of --hand-state "${2:-}" ratio shape
      hand_state="$2"; shift ;;
    --no-setup) setup=false ;;
    -h|--help) print_usage "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "demo: $1 does not go with --recording (see scripts/demo.sh --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ ! -d "$recording" ]; then
  cat >&2 <<MSG
demo: no recordings at '$recording'.
  --recording wants a folder with camera.txt, depth.u16.gz and joints.csv (the
  format is in tavrel_kinect_demo/doc/recordings.md), or
  a folder of such folders. The team keeps 216 of them, converted from the
  UTD-MHAD dataset (C. Chen, R. Jafari, N. Kehtarnavaz, ICIP 2015; Kinect v1
  depth and skeletons, a public dataset), in the shared folder beside the
  repository: ../shared/recordings. Any depth camera and tracker recording
  can be converted to the same three files.
MSG
  exit 2
fi
recording="$(cd "$recording" && pwd)"

started=$(date +%s)
if [ "$setup" = true ]; then
  bash "$REPO_ROOT/scripts/install-deps.sh" --run
  BUILD_TESTS=0 bash "$REPO_ROOT/scripts/build.sh"
fi
if [ "$setup" = true ] || [ -z "${ROS_PACKAGE_PATH:-}" ] || ! rospack find tavrel_kinect_demo > /dev/null 2>&1; then
  set +u
  source "$BUILD_DIR/devel/setup.bash"
  set -u
fi
out="${DEMO_OUTPUT:-$BUILD_DIR/demo/recordings}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
tag="$touch_rules-$hand_points-$hand_state"
rm -rf "$out/summary.txt" "$out/results.txt" "$out/baseline.md" "$out"/*_contact_sheet_*-"$tag".png \
  "$out"/*_timeline_*-"$tag".png "$out/runs"

# A master of our own only if none runs; stop only what was started here.
ensure_master "$out"

export PYTHONUNBUFFERED=1
lock_step=true
[ -z "$rate" ] || lock_step=false
play() {  # play RECORDING OUTPUT_DIR PICTURES
  roslaunch tavrel_kinect_demo recording.launch recording:="$1" output_dir:="$2" \
    lock_step:="$lock_step" rate:="${rate:-0}" xyzrgb:="$xyzrgb" pictures:="$3" \
    touch_rules:="$touch_rules" hand_points:="$hand_points" hand_state:="$hand_state"
}
if [ "$fresh" = true ]; then
  # One launch per recording; their files are gathered into $out.
  mapfile -t recordings < <(find "$recording" -name camera.txt -printf '%h\n' | sort -V)
  : > "$out/summary.txt"
  : > "$out/results.txt"
  : > "$out/console.log"
  n=0
  for r in "${recordings[@]}"; do
    n=$((n + 1))
    one="$out/runs/$(basename "$r")"
    mkdir -p "$one"
    shown=0
    [ "$n" -gt "$pictures" ] || shown=1
    echo "demo: recording $n of ${#recordings[@]}: $r"
    play "$r" "$one" "$shown" > "$one/launch.log" 2>&1 || true
    cat "$one/summary.txt" >> "$out/summary.txt" 2>/dev/null || echo "demo: no summary for $r (see $one/launch.log)" >&2
    cat "$one/results.txt" >> "$out/results.txt" 2>/dev/null || true
    cat "$one/console.log" >> "$out/console.log" 2>/dev/null || true
    mv "$one"/*.png "$out"/ 2>/dev/null || true
  done
else
  # The player ends the run after the last recording; the launch's shutdown goes to launch.log only.
  play "$recording" "$out" "$pictures" 2>&1 | tee "$out/launch.log" | until_summary_end "recordings played ===" "one line" || true
fi

if [ ! -f "$out/summary.txt" ]; then
  echo "demo: no summary was written (see the output above)" >&2
elif [ "$fresh" = true ]; then
  echo
  cat "$out/summary.txt"
fi
if [ "$baseline" = true ] && [ -f "$out/results.txt" ]; then
  echo
  /usr/bin/python3 "$REPO_ROOT/tavrel_kinect_demo/scripts/recording_baseline" "$out/results.txt" "$recording" \
    | tee "$out/baseline.md"
fi
echo "node console:   $out/console.log"
echo "frame results:  $out/results.txt"
for f in "$out"/*_contact_sheet_*-"$touch_rules".png "$out"/*_timeline_*-"$touch_rules".png; do
  [ -f "$f" ] && echo "picture:        $f"
done
echo "demo took $(( $(date +%s) - started )) s"
[ -f "$out/summary.txt" ]
