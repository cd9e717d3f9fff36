/*
 * Recognises poses from one skeleton's joints and turns them into mode changes through
 * process-wide flags. getInfoStateMachine fills the position and validity arrays that tRecognition
 * reads; a touch found there goes to eventState for that arm's state machine and to printRecog for
 * the console. A command takes two touches: hands together arms a machine, then a command joint
 * acts and disarms it. The left hand's own machine gets events only while LHAND_FLAG is set.
 */
#include "tavrel_kinect/gesture.h"

#include <cmath>

#include "tavrel_kinect/hand_detector.h"
#include "tavrel_kinect/hand_extraction.h"

namespace tavrel_kinect
{

namespace
{
const uint32_t kIdle = 99;
const uint32_t kArmed = 100;

// The joint events share their numbers with the joint indices, so tRecognition can pass its loop
// index straight to eventState.
enum PoseEvent : unsigned
{
  EVENT_HEAD = 0,
  EVENT_CALIBRATION = LEFT_SHOULDER,
  EVENT_LEFT_HAND_TOGGLE = LEFT_ELBOW,
  EVENT_DISTANCE = LEFT_HIP,
  EVENT_HANDS_TOGETHER = kHandsTogether
};

double planarDistance(const pcl::PointXYZ& a, const pcl::PointXYZ& b)
{
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

/** Pose report text after the hand prefix, by pose code; nullptr where there is none. */
const char* poseReportSubject(int state)
{
  switch (state)
  {
    case 0:
      return "HEAD";
    case 4:
      return "RIGHT_SHOULDERPOS";
    case 5:
      return "LEFT_SHOULDERPOS";
    case 6:
      return "RIGHT_ELBOWPOS";
    case 7:
      return "LEFT_ELBOWPOS";
    case 8:
      return "TORSOPOS";
    case 9:
      return "LEFT_HIPPOS";
    case 10:
      return "RIGHT_HIPPOS";
    case 11:
      return "LEFT_KNEEPOS";
    case 12:
      return "RIGHT_KNEEPOS";
    case 13:
      return "LEFT_FOOTPOS";
    case 14:
      return "RIGHT_FOOTPOS";
    case 100:
      return "LHAND";
    default:
      return nullptr;
  }
}
}  // namespace

void cleanState(stateMachine& s)
{
  s.state1 = s.state2 = s.state3 = s.state4 = s.state5 = kIdle;
  s.state6 = s.state7 = s.state8 = s.state9 = s.state10 = kIdle;
  s.full = 0;
}

// A head touch disarms in any state. The three command joints act only on an armed machine and
// leave it idle, so the hands must come together again before the next command.
void eventState(stateMachine& state, unsigned a)
{
  switch (a)
  {
    case EVENT_HEAD:
      consolePrintf("Clean state machine \n");
      cleanState(state);
      break;
    case EVENT_HANDS_TOGETHER:
      if (state.state1 == kIdle)
        consolePrintf("HANDSTOGETHER \n ");
      state.state1 = kArmed;
      break;
    case EVENT_CALIBRATION:
      if (state.state1 != kArmed)
        break;
      CALIB_FLAG = 1;
      RECOG_FLAG = 0;
      consolePrintf("Usli u calib flag\n");
      cleanState(state);
      break;
    case EVENT_LEFT_HAND_TOGGLE:
      if (state.state1 != kArmed)
        break;
      LHAND_FLAG = LHAND_FLAG == 0 ? 1 : 0;
      consolePrintf("LHAND %d", LHAND_FLAG);
      cleanState(state);
      break;
    case EVENT_DISTANCE:
      if (state.state1 != kArmed)
        break;
      DIST_FLAG = 1;
      RECOG_FLAG = 0;
      // Overrules a calibration chosen by the other arm earlier in the same pass.
      CALIB_FLAG = 0;
      cleanState(state);
      break;
    default:
      break;
  }
}

bool pointComparison(pcl::PointXYZ a, pcl::PointXYZ b)
{
  return planarDistance(a, b) < 0.06;
}

bool pointComparisonHead(pcl::PointXYZ a, pcl::PointXYZ b)
{
  return planarDistance(a, b) < 0.09;
}

bool pointComparisonHands(pcl::PointXYZ a, pcl::PointXYZ b)
{
  // Depth counts here: hands 0.05 apart in x and 0.08 in z are 0.094 apart and do not touch,
  // though pointComparison would accept them.
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  const double dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) < 0.09;
}

void HandDetector::getInfoStateMachine(const body_msgs::Skeleton& skel, const body_msgs::Hands& /*handsmsg*/,
                                       pcl::PointXYZ* skelpos, bool* isJoint)
{
  body_msgs::Hand temphand;
  auto fill = [&](int index, const body_msgs::SkeletonJoint& joint) {
    if (isJointGood(joint))
    {
      isJoint[index] = true;
      temphand.palm = pointToTransform(joint.position);
      getHandPos(temphand, skelpos[index]);
    }
    else
    {
      // The position stays as it was, so skelpos[index] may be used only where isJoint[index] is
      // true.
      isJoint[index] = false;
    }
  };
  fill(HEAD, skel.head);
  isJoint[UNUSED_JOINT] = false;
  fill(LEFT_HAND, skel.left_hand);
  fill(RIGHT_HAND, skel.right_hand);
  fill(RIGHT_SHOULDER, skel.right_shoulder);
  fill(LEFT_SHOULDER, skel.left_shoulder);
  fill(RIGHT_ELBOW, skel.right_elbow);
  fill(LEFT_ELBOW, skel.left_elbow);
  fill(TORSO, skel.torso);
  fill(LEFT_HIP, skel.left_hip);
  fill(RIGHT_HIP, skel.right_hip);
  fill(LEFT_KNEE, skel.left_knee);
  fill(RIGHT_KNEE, skel.right_knee);
  fill(LEFT_FOOT, skel.left_foot);
  fill(RIGHT_FOOT, skel.right_foot);
}

void HandDetector::tRecognition(const pcl::PointXYZ* p, const bool* a)
{
  // The counter stops at 2: after a reset the first call raises it to 1 and returns, and from the
  // second on recognition runs.
  if (tRecogCounter < 2)
    ++tRecogCounter;
  if (tRecogCounter <= 1)
    return;

  if (a[RIGHT_HAND] && a[LEFT_HAND] && pointComparisonHands(p[RIGHT_HAND], p[LEFT_HAND]))
  {
    eventState(rightState, EVENT_HANDS_TOGETHER);
    if (LHAND_FLAG)
      eventState(leftState, EVENT_HANDS_TOGETHER);
    printRecog(kHandsTogether, RIGHT_HAND);
  }
  if (a[RIGHT_HAND] && a[HEAD] && pointComparisonHead(p[RIGHT_HAND], p[HEAD]))
  {
    eventState(rightState, EVENT_HEAD);
    printRecog(HEAD, RIGHT_HAND);
  }
  if (a[LEFT_HAND] && a[HEAD] && LHAND_FLAG && pointComparisonHead(p[LEFT_HAND], p[HEAD]))
  {
    eventState(leftState, EVENT_HEAD);
    printRecog(HEAD, LEFT_HAND);
  }
  // Clearing RECOG_FLAG does not end the loop; the remaining joints are still tested. At each
  // joint the right hand comes first, so its toggle of LHAND_FLAG already governs the left hand's
  // test at the same joint.
  for (int j = RIGHT_SHOULDER; j < kJointCount; ++j)
  {
    if (a[RIGHT_HAND] && a[j] && pointComparison(p[RIGHT_HAND], p[j]))
    {
      eventState(rightState, unsigned(j));
      printRecog(j, RIGHT_HAND);
    }
    if (a[LEFT_HAND] && a[j] && LHAND_FLAG && pointComparison(p[LEFT_HAND], p[j]))
    {
      eventState(leftState, unsigned(j));
      printRecog(j, LEFT_HAND);
    }
  }
}

// STATE_BEFORE is shared by both hands: a pose held alone prints once, but two poses held together
// print on each pass, as each replaces the other.
void HandDetector::printRecog(int state, int LR)
{
  if (state == STATE_BEFORE)
    return;
  const char* subject = poseReportSubject(state);
  if (!subject)
    return;
  consolePrintf(" %s i %s\n", LR == RIGHT_HAND ? "RHANDP" : "LHANDP", subject);
  STATE_BEFORE = state;
}

}  // namespace tavrel_kinect
