#!/usr/bin/env bash
# The whole system without hardware, once: installs what is missing, builds,
# starts a ROS master if none runs, and runs the demo launch file: a
# synthetic depth camera and skeleton tracker show a scripted person who
# performs every gesture, the hand detector's console reacts on the screen,
# and a headless turtle draws the path it was driven. Ends with the run's
# summary and the path of the turtle picture.
#
#   scripts/demo.sh [--short] [--seed N] [--rate HZ] [--record [BAG]] [--rviz]
#
#   --short         the 20-second script with the mode gestures only
#   --seed N        seed of the sensor noise, joint jitter and stamp offsets (1)
#   --rate HZ       frames per second of the synthetic camera (30)
#   --record [BAG]  also record /camera/rgb/points and /skeletons into BAG
#                   (default: <output>/demo.bag); `rosbag play BAG` replays the
#                   camera and the tracker, so the hand detector can be driven
#                   again without the scene. A full-size cloud is about 10 MB:
#                   a bag takes about 300 MB per second of script.
#   --rviz          also open rviz on the full cloud and the two hand clouds
#
# Output files go to $DEMO_OUTPUT (default: $BUILD_DIR/demo): console.log
# (the node's console), summary.txt, turtle_path.png.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

script=full
seed=1
rate=30
record=false
bag=""
rviz=false
while [ $# -gt 0 ]; do
  case "$1" in
    --short) script=short ;;
    --seed) seed="$2"; shift ;;
    --rate) rate="$2"; shift ;;
    --record)
      record=true
      if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then bag="$2"; shift; fi ;;
    --rviz) rviz=true ;;
    -h|--help) sed -n '2,25p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

started=$(date +%s)
bash "$REPO_ROOT/scripts/install-deps.sh"
bash "$REPO_ROOT/scripts/build.sh"

set +u
source "$BUILD_DIR/devel/setup.bash"
set -u
out="${DEMO_OUTPUT:-$BUILD_DIR/demo}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
[ -n "$bag" ] || bag="$out/demo.bag"
rm -f "$out/summary.txt" "$out/turtle_path.png"

master_online() {
  python3 -c 'import rosgraph, sys; sys.exit(0 if rosgraph.is_master_online() else 1)' 2>/dev/null
}

# A master of our own only if none runs; stop only what was started here.
core_pid=""
cleanup() {
  if [ -n "$core_pid" ]; then
    kill -INT "$core_pid" 2>/dev/null || true
    wait "$core_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
if ! master_online; then
  port="$(python3 -c 'import rosgraph, urllib.parse; print(urllib.parse.urlparse(rosgraph.get_master_uri()).port or 11311)')"
  echo "demo: starting a ROS master on port $port"
  roscore -p "$port" > "$out/roscore.log" 2>&1 &
  core_pid=$!
  for _ in $(seq 1 100); do
    master_online && break
    if ! kill -0 "$core_pid" 2>/dev/null; then
      echo "demo: the master did not start, see $out/roscore.log" >&2
      exit 1
    fi
    sleep 0.2
  done
  master_online || { echo "demo: no master after 20 s, see $out/roscore.log" >&2; exit 1; }
fi

roslaunch tavrel_kinect_demo demo.launch script:="$script" seed:="$seed" rate:="$rate" \
  output_dir:="$out" record:="$record" bag:="$bag" rviz:="$rviz"

echo
if [ -f "$out/summary.txt" ]; then
  cat "$out/summary.txt"
else
  echo "demo: no summary was written (see the output above)"
fi
echo "turtle picture: $out/turtle_path.png"
echo "node console:   $out/console.log"
if [ "$record" = true ]; then echo "recorded bag:   $bag"; fi
echo "demo took $(( $(date +%s) - started )) s"
[ -f "$out/summary.txt" ] && [ -f "$out/turtle_path.png" ]
