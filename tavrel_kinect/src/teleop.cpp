#include <cmath>
#include <string>

#include "tavrel_kinect/hand_detector.h"

namespace tavrel_kinect
{

namespace
{
/** Velocity commands in one turtle drive. */
const int kTurtleDriveCommands = 100;
/** The distance read-out ends once this many read-outs have been printed. */
const int kDistanceReadouts = 20;
/** Height readings of smaller magnitude drive neither forward nor back. */
const double kLinearDeadBand = 0.1;
/** Newlines printed to clear the console. */
const int kClearLines = 50;

/** A command component that is not a finite number would be a fault for any robot; send 0 instead. */
float finiteOrZero(double value)
{
  const float f = static_cast<float>(value);
  return std::isfinite(f) ? f : 0.0f;
}
}  // namespace

float HandDetector::calcDist(float a, float b)
{
  const double d = a - b;
  return static_cast<float>(std::sqrt(d * d));
}

void HandDetector::armCalibration(calibrationBundle& c, PointPair hands, PointPair shoulders)
{
  c.maxLeft = calcDist(hands.first.x, shoulders.first.x);
  c.maxRight = calcDist(hands.second.x, shoulders.second.x);
  c.maxHands = calcDist(hands.first.y, shoulders.first.y);
  consolePrintf(".\n");
}

void HandDetector::armCalibrationDataProcessing()
{
  calibrationBundle max;
  for (const calibrationBundle& record : calibData)
  {
    if (record.maxRight > max.maxRight)
      max.maxRight = record.maxRight;
    if (record.maxLeft > max.maxLeft)
      max.maxLeft = record.maxLeft;
    if (record.maxHands > max.maxHands)
      max.maxHands = record.maxHands;
  }
  calib.maxRight = max.maxRight;
  calib.maxLeft = max.maxLeft;
  calib.maxHands = max.maxHands;
  ++calibNum;
}

float HandDetector::calcPercVal(float a, float b)
{
  float q = a / b;
  if (q > 1.0f)
    q = 1.0f;
  return q;
}

void HandDetector::armCalculationTurtlePub(float& l, float& r, float& h)
{
  const pcl::PointXYZ* s = skelpos;
  const float leftCalc = calcDist(s[LEFT_HAND].x, s[LEFT_SHOULDER].x);
  const float heightCalc = calcDist(s[LEFT_HAND].y, s[LEFT_SHOULDER].y);
  const float rightCalc = calcDist(s[RIGHT_HAND].x, s[RIGHT_SHOULDER].x);
  // The maxima are crossed on purpose: the left reading is scaled by the
  // right arm's reach and the right reading by the left arm's.
  l = calcPercVal(leftCalc, calib.maxRight);
  r = calcPercVal(rightCalc, calib.maxLeft);
  h = calcPercVal(heightCalc, calib.maxHands);
  if (s[LEFT_HAND].y > 0)
    h = -h;
  if (s[RIGHT_HAND].y > s[RIGHT_HIP].y && s[LEFT_HAND].y > s[LEFT_HIP].y)
    h = 0;
}

void HandDetector::publishTurtleCommand()
{
  if (std::fabs(left_pub) > std::fabs(right_pub))
    angular_ = left_pub;
  else
    angular_ = -right_pub;
  if (std::fabs(double(height_pub)) < kLinearDeadBand)
    linear_ = 0.0;
  else
    linear_ = height_pub;

  vel.angular = finiteOrZero(a_scale_ * angular_);
  vel.linear = finiteOrZero(l_scale_ * linear_);
  outputs_.publishVelocity(vel);

  if (++turtlePubCounter == kTurtleDriveCommands)
  {
    CALIB_FLAG = 0;
    RECOG_FLAG = 1;
    turtlePubCounter = 0;
  }
}

void HandDetector::distancDataProcessing(const pcl::PointXYZ* p)
{
  ++distCounter;
  const double dx = p[RIGHT_HAND].x - p[LEFT_HAND].x;
  const double dy = p[RIGHT_HAND].y - p[LEFT_HAND].y;
  const double dz = p[RIGHT_HAND].z - p[LEFT_HAND].z;
  const float dist = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
  consolePrintf("\t Distanca||%.02f|| |%d|\n", dist, distCounter);
  if (distCounter > kDistanceReadouts)
  {
    DIST_FLAG = 0;
    RECOG_FLAG = 1;
    distCounter = 0;
    cls();
  }
}

void HandDetector::cls()
{
  consolePrintf("%s", std::string(kClearLines, '\n').c_str());
}

}  // namespace tavrel_kinect
