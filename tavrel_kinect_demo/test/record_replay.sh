#!/usr/bin/env bash
# Records the short demo with `demo.sh --record`, checks the recorded run
# end to end (test_demo_e2e on its summary: every mode, the calibration, 100
# commands at the turtle, the pictures), replays the bag with
# `demo.sh --replay --stepped` (demo_stepped_play into a fresh detector,
# turtle and monitor, stepped by the frame reports the bag holds) and checks
# that the replay drove the detector as the recorded run did.
# Runs on an already built tree, under a master of its own (demo.sh starts
# one on the port of ROS_MASTER_URI). The cloud is 320 x 240, a quarter of
# the full size, so that the recorder keeps every frame at 15 frames a
# second (at full size demo.sh records at 10; at 30 a recorder on a busy
# two-core machine lost half the clouds); the recording path is the same as
# at full size.
#
#   record_replay.sh RESULT_XML [WORK_DIR [TEST_DEMO_E2E]]
#
# The recording is made in lock step (demo.sh --lockstep: the scene sends
# each frame once the detector has reported the one before) and replayed
# stepped, so that the detector takes every frame in both runs, however busy
# the machine: its input queues hold one message.
#
# Writes a JUnit file with one test case per check, and test_demo_e2e's
# beside it (gtest-demo_e2e_recorded.xml); exits non-zero when one fails.
set -uo pipefail

result_xml="$1"
work="${2:-$(mktemp -d)}"
e2e="${3:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
demo="$here/../../scripts/demo.sh"
mkdir -p "$work" "$(dirname "$result_xml")"
rm -rf "$work/demo"

# A port of our own, so that a master of another test is never shared.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export ROS_MASTER_URI="http://127.0.0.1:$port"
export DEMO_OUTPUT="$work/demo"
export ROS_LOG_DIR="$work/ros_log"

cases=""
failures=0
check() {  # check NAME MESSAGE-IF-FAILED CONDITION...
  local name="$1" message="$2"
  shift 2
  if "$@"; then
    cases+="  <testcase classname=\"record_replay\" name=\"$name\"/>"$'\n'
    echo "[ PASS ] $name"
  else
    failures=$((failures + 1))
    message=$(printf '%s' "$message" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g')
    cases+="  <testcase classname=\"record_replay\" name=\"$name\"><failure message=\"$message\"/></testcase>"$'\n'
    echo "[ FAIL ] $name: $message"
  fi
}
write_results() {
  local total
  total=$(printf '%s' "$cases" | grep -c '<testcase')
  {
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo "<testsuite name=\"record_replay\" tests=\"$total\" failures=\"$failures\" errors=\"0\">"
    printf '%s' "$cases"
    echo '</testsuite>'
  } > "$result_xml"
}
trap write_results EXIT

# Lines of a summary file from the given label on, without its value's paths
# and the turtle's pose (the turtle integrates in wall time).
summary_line() { grep -E "^$2 " "$1" 2>/dev/null | sed -E 's/ +/ /g'; }

timeout 600 bash "$demo" --no-setup --short --record --lockstep --size 320x240 --rate 15 > "$work/record.log" 2>&1
record_rc=$?
live="$DEMO_OUTPUT"
bag="$live/demo.bag"
check recorded_run_completed "demo.sh --record exited with $record_rc, see $work/record.log" \
  test "$record_rc" -eq 0 -a -f "$live/summary.txt" -a -f "$bag"

# The recorded run itself, end to end.
if [ -n "$e2e" ]; then
  e2e_xml="$(dirname "$result_xml")/gtest-demo_e2e_recorded.xml"
  rm -f "$e2e_xml"
  "$e2e" --summary-values="$live/summary_values.txt" --gtest_output="xml:$e2e_xml" > "$work/e2e.log" 2>&1
  e2e_rc=$?
  # Its cases count in its own file; without that file, one failure here.
  if [ ! -f "$e2e_xml" ]; then
    check recorded_run_checked_end_to_end "test_demo_e2e exited with $e2e_rc and wrote no results, see $work/e2e.log" false
  fi
fi

# Every frame the scene published is in the bag, and the bag's times follow
# the header stamps.
frames=$(sed -nE 's/.*demo_scene: script finished after ([0-9]+) frames.*/\1/p' "$live/launch.log" | tail -n 1)
bag_report=$(/usr/bin/python3 - "$bag" <<'EOF' 2>&1
import sys
import rosbag
counts = {}
out_of_step = 0
with rosbag.Bag(sys.argv[1]) as bag:
    for topic, msg, t in bag.read_messages():
        counts[topic] = counts.get(topic, 0) + 1
        if hasattr(msg, 'header') and msg.header.stamp != t:
            out_of_step += 1
print(counts.get('/camera/rgb/points', 0), counts.get('/skeletons', 0), counts.get('/scene_finished', 0), out_of_step,
      counts.get('/hand_detector/frame_report', 0))
EOF
)
read -r bag_clouds bag_skeletons bag_finished bag_out_of_step bag_reports <<< "$bag_report"
check bag_holds_every_frame "scene sent ${frames:-?} frames, bag: $bag_report" \
  test -n "$frames" -a "${bag_clouds:-0}" = "${frames:-x}" -a "${bag_finished:-0}" -ge 1
sent_skeletons=$(sed -nE 's/.*; ([0-9]+) skeleton messages sent.*/\1/p' "$live/summary.txt" 2>/dev/null)
check bag_holds_every_skeleton "monitor saw ${sent_skeletons:-?} skeleton messages, bag holds ${bag_skeletons:-?}" \
  test -n "$sent_skeletons" -a "${bag_skeletons:-0}" = "${sent_skeletons:-x}"
check bag_times_are_header_stamps "$bag_out_of_step messages off their stamps" test "${bag_out_of_step:-1}" = 0
# The detector's report of every frame it took, by which the replay steps.
paired=$(sed -nE 's/^frames_paired=([0-9]+)$/\1/p' "$live/summary_values.txt" 2>/dev/null)
check bag_holds_every_report "monitor saw ${paired:-?} frames reported, bag holds ${bag_reports:-?}" \
  test -n "$paired" -a "${bag_reports:-0}" = "${paired:-x}"

# One message at a time, as the detector takes them: on a busy machine a
# replay by the clock (rosbag play) can lose messages in the detector's
# one-message queues, and its console then differs for no fault of the
# recording or the detector.
timeout 600 bash "$demo" --no-setup --replay "$bag" --stepped > "$work/replay.log" 2>&1
replay_rc=$?
replay="$DEMO_OUTPUT/replay"
check replay_completed "demo.sh --replay exited with $replay_rc, see $work/replay.log" \
  test "$replay_rc" -eq 0 -a -f "$replay/summary.txt" -a -f "$replay/turtle_path_newest-joints-sphere-ratio.png"

# The detector's console, as its frame reports carried it, is the same line
# for line.
console_diff=$(diff "$live/console.log" "$replay/console.log" 2>&1 | head -n 20)
check replay_console_matches "console differs: $console_diff" \
  test -z "$console_diff" -a "$(wc -l < "$live/console.log")" -gt 20

for label in "velocity commands" "modes entered" "left hand" "gestures"; do
  a=$(summary_line "$live/summary.txt" "$label")
  b=$(summary_line "$replay/summary.txt" "$label")
  check "replay_summary_${label// /_}" "recorded '$a', replayed '$b'" test -n "$a" -a "$a" = "$b"
done
a=$(summary_line "$replay/summary.txt" "velocity commands")
check replay_drove_the_turtle "replay: '$a'" test "$a" = "velocity commands 100 published, 100 received by the turtle"

[ "$failures" -eq 0 ]
