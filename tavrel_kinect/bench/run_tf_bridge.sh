#!/usr/bin/env bash
# CPU time of the TF skeleton bridge at the camera's rate, under a ROS master
# of its own on the loopback interface. A measurement, not a test.
#
# tf_bridge_load sends synthetic VGA clouds (9.8 MB) and the tracker's
# fifteen joint frames on TF at RATE Hz for DURATION s (after a warm-up) and
# reads the CPU time of the process that takes the clouds from /proc:
#   node     the tf_skeletons node in its own process (clouds over TCP; it
#            deserialises only each cloud's header)
#   full     control for node: a process that deserialises every cloud whole
#            and does nothing else
#   nodelet  the TfSkeletonsNodelet loaded into the publishing process (as
#            into a camera driver's manager); CPU of that whole process
#   none     control for nodelet: the publishing process with nobody taking
#            the clouds
#
# Usage: bash tavrel_kinect/bench/run_tf_bridge.sh [setting ...]
# Environment: BUILD_DIR (default build/), RATE (30), DURATION (20).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
set +u
source "$BUILD_DIR/devel/setup.bash"
set -u

BIN="$BUILD_DIR/devel/lib/tavrel_kinect"
RATE="${RATE:-30}"
DURATION="${DURATION:-20}"
settings=("$@")
if [ ${#settings[@]} -eq 0 ]; then
  settings=(node full nodelet none)
fi

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export ROS_MASTER_URI="http://127.0.0.1:$port"
export ROS_IP=127.0.0.1
export ROS_LOG_DIR="${ROS_LOG_DIR:-$(mktemp -d)}"

pids=()
stop() {
  # Only what this script started, newest first.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[$i]}" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "${pids[$i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[$i]}" 2>/dev/null || true
  done
  pids=()
}
trap stop EXIT

rosmaster --core -p "$port" > "$ROS_LOG_DIR/master.out" 2>&1 &
master=$!
trap 'stop; kill -TERM $master 2>/dev/null || true' EXIT
for _ in $(seq 100); do rostopic list > /dev/null 2>&1 && break; sleep 0.1; done

load() {
  "$BIN/tf_bridge_load" _rate:="$RATE" _duration:="$DURATION" "$@" 2> "$ROS_LOG_DIR/load.err" | grep '^tf_bridge_load'
}

for setting in "${settings[@]}"; do
  case "$setting" in
    node)
      "$BIN/tf_skeletons" > "$ROS_LOG_DIR/node.out" 2>&1 &
      pids+=($!)
      load _target:=node _target_pid:="${pids[-1]}" _label:=node
      ;;
    full)
      "$BIN/tf_bridge_load" __name:=full_subscriber _role:=full > "$ROS_LOG_DIR/full.out" 2>&1 &
      pids+=($!)
      load _target:=node _target_pid:="${pids[-1]}" _label:=full
      ;;
    nodelet)
      load _target:=nodelet _label:=nodelet
      ;;
    none)
      load _target:=none _label:=none
      ;;
    *)
      echo "unknown setting: $setting" >&2
      exit 2
      ;;
  esac
  stop
done
