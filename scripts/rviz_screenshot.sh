#!/usr/bin/env bash
# The demo in rviz, without a screen or a GPU: starts a virtual X server
# (Xvfb, Mesa's software renderer), a ROS master of its own on a free port,
# and the demo's launch file with rviz (config/demo.rviz: the camera's cloud,
# both hand clouds, the hand markers and the skeleton). When rviz listens to
# its topics and the detector has reported six frames in a row with one
# open and one closed hand (the turtle drive of the short script: a closed
# hand up or out, the other one hanging open), it saves a screenshot of the
# rviz window as a PNG, stops everything it started and exits.
#
#   scripts/rviz_screenshot.sh [--output PNG] [--width PX] [--timeout S] [--no-setup]
#
#   --output PNG   where to save the picture ($BUILD_DIR/rviz_screenshot/rviz_demo.png;
#                  doc/demo.md shows doc/rviz_demo.png)
#   --width PX     width of the saved picture; the window is 1200x800 (800)
#   --timeout S    give up after this many seconds of the demo (300)
#   --no-setup     skip installing and building (an already built tree)
#
# rviz can die at start-up under software rendering (a crash right after
# "Forcing OpenGl version 0" was seen once; the next run worked), and the
# master keeps a dead node's subscriptions. So the script follows rviz's own
# process, and refuses a screen of one colour (all black when nothing was
# drawn): when rviz is gone before or right after the picture is taken, or
# the picture is blank, the whole run is tried once more; a second failure
# ends the script with status 1 and the ends of the logs.
#
# Logs of each attempt (Xvfb, master, launch, the nodes' logs under ros_log/)
# go to $BUILD_DIR/rviz_screenshot/attempt-N/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

output="$BUILD_DIR/rviz_screenshot/rviz_demo.png"
width=800
timeout=300
setup=true
while [ $# -gt 0 ]; do
  case "$1" in
    --output) output="$2"; shift ;;
    --width) width="$2"; shift ;;
    --timeout) timeout="$2"; shift ;;
    --no-setup) setup=false ;;
    -h|--help) print_usage "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "rviz_screenshot: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$setup" = true ]; then
  bash "$REPO_ROOT/scripts/install-deps.sh" --run --rviz
  BUILD_TESTS=0 bash "$REPO_ROOT/scripts/build.sh"
fi
set +u
source "$BUILD_DIR/devel/setup.bash"
set -u

logs_root="$BUILD_DIR/rviz_screenshot"
mkdir -p "$logs_root" "$(dirname "$output")"

# Everything an attempt started, stopped in reverse order by its own id:
# TERM (a background job of a script ignores INT), then KILL after 30 s.
pids=()
stop() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 1 150); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.2
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local i
  for (( i=${#pids[@]}-1; i>=0; i-- )); do stop "${pids[$i]}"; done
  pids=()
}
trap cleanup EXIT

# Whether process $1 runs (exists, and is no zombie waiting for its parent).
running() {
  local state
  state=$(sed -E 's/^.*\) ([A-Za-z]).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# rviz draws what it last received: waits until it listens to all its
# topics, then for a run of frames with both hands, one of them open and one
# closed. rviz's process id, asked of rviz itself, goes to the file $2; the
# wait fails as soon as that process is gone.
wait_for_the_pose() {
  python3 - "$1" "$2" <<'EOF'
import sys
import time
import xmlrpc.client

import rosgraph
import rospy
from body_msgs.msg import Hands

deadline = time.time() + float(sys.argv[1])
rospy.init_node("rviz_screenshot_wait", anonymous=True, disable_signals=True)
master = rosgraph.Master(rospy.get_name())
wanted = {"/camera/rgb/points", "/hand0_fullcloud", "/hand1_fullcloud", "/hand_markers", "/skeleton_markers"}
pid = [None]


def alive(p):
    try:
        with open("/proc/%d/stat" % p) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def check_rviz():
    """Learns rviz's process id from rviz; then fails the wait once that process is gone."""
    if pid[0] is None:
        try:
            uri = master.lookupNode("/rviz")
            code, _, answer = xmlrpc.client.ServerProxy(uri).getPid(rospy.get_name())
        except Exception:
            return  # not registered, or not answering yet
        if code == 1:
            pid[0] = int(answer)
            with open(sys.argv[2], "w") as f:
                f.write("%d\n" % pid[0])
    elif not alive(pid[0]):
        sys.exit("rviz_screenshot: rviz (process %d) is gone" % pid[0])


def rviz_topics():
    _, subscribed, _ = master.getSystemState()
    return {topic for topic, nodes in subscribed if "/rviz" in nodes}


while True:
    check_rviz()
    if pid[0] is not None and wanted <= rviz_topics():
        break
    if time.time() > deadline:
        sys.exit("rviz_screenshot: rviz does not listen to %s" % sorted(wanted - rviz_topics()))
    time.sleep(0.5)
print("rviz_screenshot: rviz (process %d) listens; waiting for an open and a closed hand" % pid[0], flush=True)

run = [0]


def on_hands(msg):
    mixed = len(msg.hands) == 2 and msg.hands[0].state != msg.hands[1].state
    run[0] = run[0] + 1 if mixed else 0


sub = rospy.Subscriber("/hands", Hands, on_hands)
while run[0] < 6:
    check_rviz()
    if time.time() > deadline:
        sys.exit("rviz_screenshot: no frame with an open and a closed hand in %s s" % sys.argv[1])
    time.sleep(0.02)
# Two seconds into the pose: rviz has drawn it, and it holds for two more.
time.sleep(1.0)
check_rviz()
EOF
}

# One attempt ($1: its number): Xvfb, master, the demo with rviz, the wait,
# the picture. Saves the picture to $output and returns 0, or says why not
# and returns 1.
attempt() {
  logs="$logs_root/attempt-$1"
  rm -rf "$logs"
  mkdir -p "$logs"
  export ROS_LOG_DIR="$logs/ros_log"

  # A virtual screen the size of the rviz window, on a display number that is free.
  Xvfb -displayfd 3 -screen 0 1200x800x24 -nolisten tcp 3>"$logs/display" 2>"$logs/xvfb.log" &
  pids+=($!)
  for _ in $(seq 1 100); do
    [ -s "$logs/display" ] && break
    sleep 0.1
  done
  [ -s "$logs/display" ] || { echo "rviz_screenshot: Xvfb did not start, see $logs/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$logs/display")"
  export LIBGL_ALWAYS_SOFTWARE=1

  # A master of our own, so that nothing else running here gets mixed in.
  local port
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  export ROS_MASTER_URI="http://127.0.0.1:$port"
  roscore -p "$port" > "$logs/roscore.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    master_online && break
    sleep 0.2
  done
  master_online || { echo "rviz_screenshot: no master, see $logs/roscore.log" >&2; return 1; }

  # The short script, sampled at 30 frames a second and played at 3: rviz
  # draws only a frame or two a second with software rendering, so the person
  # must move slowly for the clouds and the markers it shows to be of one
  # moment. Over and over until the picture is taken.
  echo "rviz_screenshot: attempt $1: demo with rviz on display $DISPLAY, master on port $port (logs in $logs)"
  roslaunch tavrel_kinect_demo demo.launch script:=short rviz:=true rate:=3 script_rate:=30 loop:=true \
    end_when_done:=false output_dir:="$logs" > "$logs/launch.log" 2>&1 &
  pids+=($!)

  wait_for_the_pose "$timeout" "$logs/rviz.pid" || return 1
  xwd -root -silent -display "$DISPLAY" > "$logs/screen.xwd" || { echo "rviz_screenshot: xwd failed" >&2; return 1; }

  # rviz must still run once the screen is taken: a dying rviz's window is
  # no picture of the demo.
  local rviz_pid spread
  rviz_pid=$(cat "$logs/rviz.pid" 2>/dev/null || true)
  if [ -z "$rviz_pid" ] || ! running "$rviz_pid"; then
    echo "rviz_screenshot: rviz (process ${rviz_pid:-?}) is gone after the screenshot" >&2
    return 1
  fi
  # Nor is a screen of one colour (all black: nothing drawn).
  spread=$(convert "$logs/screen.xwd" -colorspace Gray -format '%[fx:maxima-minima]' info: 2>/dev/null || echo 0)
  if awk -v s="$spread" 'BEGIN { exit !(s + 0 <= 0) }'; then
    echo "rviz_screenshot: the screen is blank (one colour)" >&2
    return 1
  fi
  convert "$logs/screen.xwd" -resize "${width}x" -strip "png:$output" || return 1
  echo "rviz_screenshot: saved $output ($(stat -c %s "$output") bytes)"
}

for try in 1 2; do
  if attempt "$try"; then
    cleanup
    exit 0
  fi
  cleanup
  [ "$try" -eq 2 ] || echo "rviz_screenshot: attempt $try failed; once more" >&2
done
echo "rviz_screenshot: no picture saved; the ends of the last attempt's logs ($logs):" >&2
for f in "$logs/launch.log" $(find "$logs/ros_log" -name 'rviz*.log' 2>/dev/null); do
  echo "--- $f" >&2
  tail -n 25 "$f" >&2
done
exit 1
