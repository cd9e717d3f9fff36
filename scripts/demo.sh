#!/usr/bin/env bash
# The whole system without hardware, once: installs what is missing, builds,
# starts a ROS master if none runs, and runs the demo launch file: a
# synthetic depth camera and skeleton tracker show a scripted person who
# performs every gesture, the hand detector's console reacts on the screen,
# and a headless turtle draws the path it was driven. Ends with the run's
# summary and the path of the turtle picture.
#
#   scripts/demo.sh [--short] [--seed N] [--rate HZ] [--size WxH] [--tracker topic|tf|markers] [--pairing newest|nearest]
#                   [--touch-rules joints|depth] [--hand-points sphere|hand] [--hand-state ratio|shape]
#                   [--record [BAG]] [--lockstep] [--rviz] [--no-setup]
#   scripts/demo.sh --replay BAG [--stepped] [--pairing newest|nearest] [--touch-rules joints|depth]
#                   [--hand-points sphere|hand] [--hand-state ratio|shape] [--rviz] [--no-setup]
#   scripts/demo.sh --recording [DIR] [--rate HZ] [--xyzrgb] [--pictures N] [--baseline] [--touch-rules joints|depth]
#                   [--hand-points sphere|hand] [--hand-state ratio|shape] [--no-setup]
#
#   --short         the 20-second script with the mode gestures only
#   --seed N        seed of the sensor noise, joint jitter and stamp offsets (1)
#   --rate HZ       frames per second of the synthetic camera (30)
#   --size WxH      size of the camera's cloud (640x480)
#   --tracker tf    the scene's tracker broadcasts its joints as TF frames
#                   (head_1, left_hand_1, ...) like openni_tracker, and the
#                   tf_skeletons bridge turns them into the detector's
#                   Skeletons (default: topic, Skeletons on /skeletons)
#   --tracker markers  the scene publishes its person as a body-tracking
#                   camera's driver does (the Azure Kinect's: a MarkerArray
#                   on body_tracking_data, a SPHERE per joint), and the
#                   marker_skeletons bridge makes the detector's Skeletons
#   --pairing nearest  the detector pairs each cloud with the skeleton
#                   nearest to it by stamp (default: newest, the newest
#                   message of each stream)
#   --touch-rules depth  hands together and the touches of gesture
#                   recognition are decided from the hands' points and the
#                   cloud around the joint (default: joints, the tracker's
#                   joints alone)
#   --hand-points hand  each hand record keeps the hand's own points (joined
#                   to it in the image, cut at the wrist) instead of every
#                   point of the 0.1 m search (default: sphere)
#   --hand-state shape  hands are called open or closed by how flat their
#                   points lie and how far they reach past the hand joint,
#                   and left unknown where that cannot tell (default:
#                   ratio); doc/real_hands.md
#   --record [BAG]  also record /camera/rgb/points, /skeletons,
#                   /scene_finished and the detector's frame reports into
#                   BAG (default: <output>/demo.bag).
#                   A full-size cloud is 9.8 MB, about 2 MB in the bag (lz4);
#                   so that rosbag can keep every frame, the scene then plays
#                   the same frames at 10 a second (unless --rate says
#                   otherwise): the full script takes 2.6 minutes and
#                   3.3 GB, the short one 1 minute and 1.3 GB. After
#                   the run each message's bag time is set to its header
#                   stamp, so that `rosbag play BAG` delivers the frames in
#                   the camera's own timeline (the recorder files big clouds
#                   late).
#   --replay BAG    no scene: play BAG with rosbag play into a fresh hand
#                   detector, turtle and monitor (launch/replay.launch); the
#                   detector is driven as in the recorded run. Output goes to
#                   <output>/replay.
#   --lockstep      the scene sends each frame once the detector has
#                   reported the one before (at most 1 s later), never
#                   faster than --rate: the detector then takes every frame
#                   even on a busy machine (record_replay records so)
#   --stepped       with --replay: play the bag one message at a time, and
#                   after each that completes a pair the recorded detector
#                   reported, wait for this detector's report of it
#                   (demo_stepped_play), not by the clock; a slow machine
#                   then loses no frame of the replay
#   --rviz          also open rviz on the full cloud and the two hand clouds
#                   (installs Debian's rviz when it is missing); the scene
#                   then plays at 10 frames a second like --record, since
#                   rviz falls behind full-size clouds at 30 and its memory
#                   grows without bound
#   --no-setup      skip installing and building (an already built tree)
#   --recording DIR recordings of real people instead of the scene: see
#                   scripts/demo-recording.sh (--recording --help)
#
# Output files go to $DEMO_OUTPUT (default: $BUILD_DIR/demo): console.log
# (the node's console, from its frame reports), summary.txt, launch.log, and
# the pictures, named after the rules (turtle_path_newest-joints-sphere-ratio.png,
# contact_sheet_newest-joints-sphere-ratio.png, timeline_newest-joints-sphere-ratio.png), so that runs
# with other rules keep theirs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# Recordings of real people have a script of their own.
for arg in "$@"; do
  if [ "$arg" = --recording ]; then exec bash "$REPO_ROOT/scripts/demo-recording.sh" "$@"; fi
done

script=full
seed=1
rate=""
record=false
bag=""
replay=""
stepped=false
lockstep=false
rviz=false
width=640
height=480
setup=true
tracker=topic
pairing=newest
touch_rules=joints
hand_points=sphere
hand_state=ratio
while [ $# -gt 0 ]; do
  case "$1" in
    --short) script=short ;;
    --seed) seed="$2"; shift ;;
    --rate) rate="$2"; shift ;;
    --size)
      if ! [[ "${2:-}" =~ ^([0-9]+)x([0-9]+)$ ]]; then echo "demo: --size wants WxH, e.g. 320x240" >&2; exit 2; fi
      width="${BASH_REMATCH[1]}"; height="${BASH_REMATCH[2]}"; shift ;;
    --no-setup) setup=false ;;
    --tracker)
      one_of --tracker "${2:-}" topic tf markers
      tracker="$2"; shift ;;
    --pairing)
      one_of --pairing "${2:-}" newest nearest
      pairing="$2"; shift ;;
    --touch-rules)
      one_of --touch-rules "${2:-}" joints depth
      touch_rules="$2"; shift ;;
    --hand-points)
      one_of --hand-points "${2:-}" sphere hand
      hand_points="$2"; shift ;;
    --hand-state)
      one_of --hand-state "${2:-}" ratio shape
      hand_state="$2"; shift ;;
    --record)
      record=true
      if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then bag="$2"; shift; fi ;;
    --replay)
      if [ -z "${2:-}" ]; then echo "demo: --replay wants the bag's path" >&2; exit 2; fi
      replay="$2"; shift ;;
    --stepped) stepped=true ;;
    --lockstep) lockstep=true ;;
    --rviz) rviz=true ;;
    -h|--help) print_usage "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ -n "$replay" ] && [ "$tracker" != topic ]; then
  echo "demo: --tracker is for the scene; a replay plays the recorded /skeletons" >&2
  exit 2
fi
if [ -n "$replay" ]; then
  [ -f "$replay" ] || { echo "demo: no bag at '$replay'" >&2; exit 2; }
  replay="$(cd "$(dirname "$replay")" && pwd)/$(basename "$replay")"
fi
# The script is sampled at 30 frames a second. Recording and rviz slow the
# camera down (same frames, slow motion): rosbag then keeps every frame, and
# rviz, which queues every full-size cloud it has not drawn yet, keeps up.
script_rate=30
slow=false
if [ "$record" = true ] || [ "$rviz" = true ]; then slow=true; fi
if [ -z "$rate" ]; then
  if [ "$slow" = true ]; then rate=10; else rate=30; fi
elif [ "$slow" != true ]; then
  script_rate="$rate"
fi

started=$(date +%s)
if [ "$setup" = true ]; then
  deps=(--run)
  if [ "$rviz" = true ]; then deps+=(--rviz); fi
  bash "$REPO_ROOT/scripts/install-deps.sh" "${deps[@]}"
  BUILD_TESTS=0 bash "$REPO_ROOT/scripts/build.sh"
fi

if [ "$setup" = true ] || [ -z "${ROS_PACKAGE_PATH:-}" ] || ! rospack find tavrel_kinect_demo > /dev/null 2>&1; then
  set +u
  source "$BUILD_DIR/devel/setup.bash"
  set -u
fi
out="${DEMO_OUTPUT:-$BUILD_DIR/demo}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
[ -n "$bag" ] || bag="$out/demo.bag"
if [ -n "$replay" ]; then
  out="$out/replay"
  mkdir -p "$out"
fi
rules="$pairing-$touch_rules-$hand_points-$hand_state"
rm -f "$out/summary.txt" "$out/summary_values.txt" "$out/launch.log" \
  "$out/turtle_path_$rules.png" "$out/contact_sheet_$rules.png" "$out/timeline_$rules.png"

# A master of our own only if none runs; stop only what was started here.
ensure_master "$out"

# roslaunch's own lines, and the nodes' log lines, in order with the rest
# when the output is piped.
export PYTHONUNBUFFERED=1 ROSCONSOLE_STDOUT_LINE_BUFFERED=1
# The monitor ends the run after its summary; everything goes to launch.log,
# the screen shows the run up to the summary.
if [ -n "$replay" ]; then
  roslaunch tavrel_kinect_demo replay.launch bag:="$replay" output_dir:="$out" rviz:="$rviz" pairing:="$pairing" stepped:="$stepped" \
    touch_rules:="$touch_rules" hand_points:="$hand_points" hand_state:="$hand_state" \
    2>&1 | tee "$out/launch.log" | until_summary_end "demo summary" || true
else
  roslaunch tavrel_kinect_demo demo.launch script:="$script" seed:="$seed" rate:="$rate" \
    script_rate:="$script_rate" width:="$width" height:="$height" output_dir:="$out" record:="$record" bag:="$bag" rviz:="$rviz" \
    tracker:="$tracker" pairing:="$pairing" lockstep:="$lockstep" touch_rules:="$touch_rules" \
    hand_points:="$hand_points" hand_state:="$hand_state" \
    2>&1 | tee "$out/launch.log" | until_summary_end "demo summary" || true
fi

if [ "$record" = true ] && [ -f "$bag" ]; then
  # The recorder files each message when its callback runs, late for big
  # clouds; give the bag the camera's own timeline for rosbag play.
  /usr/bin/python3 "$REPO_ROOT/tavrel_kinect_demo/scripts/restamp_bag" "$bag"
fi

if [ ! -f "$out/summary.txt" ]; then
  echo "demo: no summary was written (see the output above and $out/launch.log)" >&2
  exit 1
fi
if [ "$record" = true ]; then echo "recorded bag:   $bag"; fi
echo "demo took $(( $(date +%s) - started )) s; its console, summary and launch log are in $out"
[ -f "$out/turtle_path_$rules.png" ]
