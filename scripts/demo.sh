#!/usr/bin/env bash
# The whole system without hardware, once: installs what is missing, builds,
# starts a ROS master if none runs, and runs the demo launch file: a
# synthetic depth camera and skeleton tracker show a scripted person who
# performs every gesture, the hand detector's console reacts on the screen,
# and a headless turtle draws the path it was driven. Ends with the run's
# summary and the path of the turtle picture.
#
#   scripts/demo.sh [--short] [--seed N] [--rate HZ] [--size WxH] [--tracker topic|tf] [--pairing newest|nearest]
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
#   --record [BAG]  also record /camera/rgb/points, /skeletons and
#                   /scene_finished into BAG (default: <output>/demo.bag).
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
#                   finished the one before (at most 1 s later), never
#                   faster than --rate: the detector then takes every frame
#                   even on a busy machine (record_replay records so)
#   --stepped       with --replay: play the bag one message at a time, each
#                   once the detector has taken the one before and finished
#                   its frame (demo_stepped_play), not by the clock; a slow
#                   machine then loses no message of the replay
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
# (the node's console), summary.txt, turtle_path.png, contact_sheet.png, timeline.png.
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
      if [ "${2:-}" != topic ] && [ "${2:-}" != tf ]; then echo "demo: --tracker wants topic or tf" >&2; exit 2; fi
      tracker="$2"; shift ;;
    --pairing)
      if [ "${2:-}" != newest ] && [ "${2:-}" != nearest ]; then echo "demo: --pairing wants newest or nearest" >&2; exit 2; fi
      pairing="$2"; shift ;;
    --touch-rules)
      if [ "${2:-}" != joints ] && [ "${2:-}" != depth ]; then echo "demo: --touch-rules wants joints or depth" >&2; exit 2; fi
      touch_rules="$2"; shift ;;
    --hand-points)
      if [ "${2:-}" != sphere ] && [ "${2:-}" != hand ]; then echo "demo: --hand-points wants sphere or hand" >&2; exit 2; fi
      hand_points="$2"; shift ;;
    --hand-state)
      if [ "${2:-}" != ratio ] && [ "${2:-}" != shape ]; then echo "demo: --hand-state wants ratio or shape" >&2; exit 2; fi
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
    -h|--help) sed -n '2,72p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
rm -f "$out/summary.txt" "$out/summary_values.txt" "$out/turtle_path.png" "$out/contact_sheet.png" "$out/timeline.png"

# A master of our own only if none runs; stop only what was started here.
ensure_master "$out"

# roslaunch's own lines in order with the nodes' when the output is piped.
export PYTHONUNBUFFERED=1
echo "demo: the monitor ends the run after its summary (roslaunch calls that a REQUIRED process that died)"
if [ -n "$replay" ]; then
  roslaunch tavrel_kinect_demo replay.launch bag:="$replay" output_dir:="$out" rviz:="$rviz" pairing:="$pairing" stepped:="$stepped" \
    touch_rules:="$touch_rules" hand_points:="$hand_points" hand_state:="$hand_state"
else
  roslaunch tavrel_kinect_demo demo.launch script:="$script" seed:="$seed" rate:="$rate" \
    script_rate:="$script_rate" width:="$width" height:="$height" output_dir:="$out" record:="$record" bag:="$bag" rviz:="$rviz" \
    tracker:="$tracker" pairing:="$pairing" lockstep:="$lockstep" touch_rules:="$touch_rules" \
    hand_points:="$hand_points" hand_state:="$hand_state"
fi

if [ "$record" = true ] && [ -f "$bag" ]; then
  # The recorder files each message when its callback runs, late for big
  # clouds; give the bag the camera's own timeline for rosbag play.
  /usr/bin/python3 "$REPO_ROOT/tavrel_kinect_demo/scripts/restamp_bag" "$bag"
fi

echo
if [ -f "$out/summary.txt" ]; then
  cat "$out/summary.txt"
else
  echo "demo: no summary was written (see the output above)"
fi
echo "turtle picture: $out/turtle_path.png"
echo "contact sheet:  $out/contact_sheet.png"
echo "run timeline:   $out/timeline.png"
echo "node console:   $out/console.log"
if [ "$record" = true ]; then echo "recorded bag:   $bag"; fi
echo "demo took $(( $(date +%s) - started )) s"
[ -f "$out/summary.txt" ] && [ -f "$out/turtle_path.png" ]
