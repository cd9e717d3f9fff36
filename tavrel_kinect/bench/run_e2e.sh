#!/usr/bin/env bash
# End-to-end timing of the hand detector at the camera's rate, under a ROS
# master of its own on the loopback interface. A measurement, not a test.
#
# For each setting, hand_e2e sends synthetic VGA clouds and matching
# skeletons at RATE Hz for DURATION s (after a short warm-up) and prints the
# pairs sent, the results received, the pairs missed and the latency from
# the pair's stamp (taken just before publishing) to the result's arrival:
#   standalone  the hand_detector node in its own process (clouds over TCP)
#   echo        the same, with a null node that only returns each cloud's header
#   nodelet     the detector nodelet loaded into the publishing process
#               (as into a camera driver's manager: no serialisation)
#   direct      the same process subscribing the cloud itself (no detector)
#   manager     the nodelet in its own manager via hand_detector_nodelet.launch
#               (clouds over TCP, as for the standalone node)
#   nodelets    N detector nodelets in the publishing process, each with its
#               own stream (remapped /skeletons and /camera/rgb/points), for
#               each N of STREAMS: per stream the pairs processed and the
#               latency from handing a pair over to its result, and the
#               process's CPU (not in the default list)
#
# standalone, nodelet and manager run once for each pairing rule of
# PAIRINGS (the detector's ~pairing), one after the other in the same run,
# so that the rules compare side by side on the same machine and load:
#   PAIRINGS="newest nearest" bash tavrel_kinect/bench/run_e2e.sh echo standalone manager
#
# Usage: bash tavrel_kinect/bench/run_e2e.sh [setting ...]
# Environment: BUILD_DIR (default build/), RATE (30), DURATION (20),
# STREAMS ("1 2 4 8"), PAIRINGS ("newest").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
# The workspace set-up reads variables that may be unset.
set +u
source "$BUILD_DIR/devel/setup.bash"
set -u

BIN="$BUILD_DIR/devel/lib/tavrel_kinect"
RATE="${RATE:-30}"
DURATION="${DURATION:-20}"
STREAMS="${STREAMS:-1 2 4 8}"
PAIRINGS="${PAIRINGS:-newest}"
settings=("$@")
if [ ${#settings[@]} -eq 0 ]; then
  settings=(standalone echo nodelet direct manager)
fi

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export ROS_MASTER_URI="http://127.0.0.1:$port"
export ROS_IP=127.0.0.1
export ROS_LOG_DIR="${ROS_LOG_DIR:-$(mktemp -d)}"

pids=()
stop() {
  # Only what this script started, newest first. (Background children of a
  # script ignore SIGINT, so they are asked with SIGTERM.)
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

e2e() {
  "$BIN/hand_e2e" _target:="$1" _rate:="$RATE" _duration:="$DURATION" 2> "$ROS_LOG_DIR/e2e_$1.err" \
    | grep '^hand_e2e'
}

# standalone, nodelet and manager once per rule of PAIRINGS; each line names its rule.
expanded=()
for setting in "${settings[@]}"; do
  case "$setting" in
    standalone|nodelet|manager) for pairing in $PAIRINGS; do expanded+=("$setting:$pairing"); done ;;
    *) expanded+=("$setting") ;;
  esac
done

for entry in "${expanded[@]}"; do
  setting="${entry%%:*}"
  pairing="${entry#*:}"
  [ "$pairing" != "$entry" ] || pairing=""
  label() { sed "s/target=$1:/target=$1 pairing=$pairing:/"; }
  case "$setting" in
    standalone)
      "$BIN/hand_detector" _pairing:="$pairing" > "$ROS_LOG_DIR/node_$pairing.out" 2>&1 &
      pids+=($!)
      e2e standalone | label standalone
      ;;
    echo)
      "$BIN/hand_e2e" __name:=e2e_echo _role:=echo > "$ROS_LOG_DIR/echo.out" 2>&1 &
      pids+=($!)
      e2e echo
      ;;
    nodelet)
      rosparam set /hand_detector/pairing "$pairing"
      e2e nodelet | label nodelet
      rosparam delete /hand_detector/pairing
      ;;
    direct)
      e2e direct
      ;;
    nodelets)
      for n in $STREAMS; do
        "$BIN/hand_e2e" _target:=nodelets _streams:="$n" _rate:="$RATE" _duration:="$DURATION" \
          2> "$ROS_LOG_DIR/e2e_nodelets_$n.err" | grep '^hand_e2e'
      done
      ;;
    manager)
      roslaunch tavrel_kinect hand_detector_nodelet.launch pairing:="$pairing" \
        > "$ROS_LOG_DIR/manager_$pairing.out" 2>&1 &
      pids+=($!)
      e2e standalone | sed "s/target=standalone:/target=manager pairing=$pairing:/"
      ;;
    *)
      echo "unknown setting: $setting" >&2
      exit 2
      ;;
  esac
  stop
done
