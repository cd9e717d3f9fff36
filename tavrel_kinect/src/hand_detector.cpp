#include "tavrel_kinect/hand_detector.h"

#include <cmath>

#include "tavrel_kinect/cloud_validation.h"
#include "tavrel_kinect/hand_extraction.h"

namespace tavrel_kinect
{

namespace
{
/** Two messages pair when their stamps are strictly closer than this, seconds. */
const double kPairingWindow = 0.15;
/** Calibration frames measured before the maxima are aggregated. */
const int kCalibrationFrames = 10;
}  // namespace

double stampDifference(const ros::Time& a, const ros::Time& b)
{
  const int64_t kNsecPerSec = 1000000000;
  const int64_t sec = int64_t(int32_t(a.sec)) - int64_t(int32_t(b.sec));
  const int64_t nsec = int64_t(int32_t(a.nsec)) - int64_t(int32_t(b.nsec));
  int64_t nsec_part = nsec % kNsecPerSec;
  int64_t sec_part = sec + nsec / kNsecPerSec;
  if (nsec_part < 0)
  {
    nsec_part += kNsecPerSec;
    --sec_part;
  }
  return double(sec_part) + 1e-9 * double(nsec_part);
}

HandDetector::HandDetector(FrameOutputs& outputs, double linear_scale, double angular_scale)
  : outputs_(outputs), l_scale_(linear_scale), a_scale_(angular_scale)
{
}

void HandDetector::skelcb(const body_msgs::SkeletonsConstPtr& skels)
{
  if (!skels)
    return;
  skelmsg = skels;
  messageSync();
}

void HandDetector::cloudcb(const sensor_msgs::PointCloud2ConstPtr& scan)
{
  if (!scan)
    return;
  const std::string defect = checkCloudLayout(*scan);
  if (!defect.empty())
  {
    outputs_.cloudRejected(defect);
    return;
  }
  pcloudmsg = scan;
  messageSync();
}

void HandDetector::messageSync()
{
  // A stream that has delivered nothing yet counts as sequence number 0.
  const uint32_t skelseq = skelmsg ? skelmsg->header.seq : 0;
  const uint32_t cloudseq = pcloudmsg ? pcloudmsg->header.seq : 0;
  if (skelseq == uint32_t(lastskelseq) || cloudseq == uint32_t(lastcloudseq) || !skelmsg || !pcloudmsg)
    return;

  if (calibNum == kCalibrationFrames)
    armCalibrationDataProcessing();

  const double tdiff = stampDifference(skelmsg->header.stamp, pcloudmsg->header.stamp);
  if (!(std::fabs(tdiff) < kPairingWindow))
    return;

  lastskelseq = int(skelseq);
  lastcloudseq = int(cloudseq);
  // Hold the pair for the whole cycle, whatever the callbacks store meanwhile.
  const body_msgs::SkeletonsConstPtr skels = skelmsg;
  const sensor_msgs::PointCloud2ConstPtr cloud = pcloudmsg;
  const int calibNumBefore = calibNum;
  processData(*skels, *cloud, calib);
  // Only the measurements of calibration frames are ever aggregated; keeping
  // just those bounds the list at ten records.
  if (calibNum != calibNumBefore && calibNum <= kCalibrationFrames)
    calibData.push_back(calib);
}

void HandDetector::processData(const body_msgs::Skeletons& skels, const sensor_msgs::PointCloud2& cloud,
                               calibrationBundle& c)
{
  if (skels.skeletons.empty())
    return;
  const body_msgs::Skeleton& skel = skels.skeletons[0];
  body_msgs::Hands hands;

  extractor_.getHands(skel, cloud, hands);
  const size_t found = hands.hands.size();

  if (RECOG_FLAG)
    tRecognition(skelpos, isJoint);

  if (DIST_FLAG)
    distancDataProcessing(skelpos);

  if (calibNum < kCalibrationFrames && CALIB_FLAG)
  {
    repeatHands(skel, hands, found, ruke, ramena);
    if (calibNum == 0)
    {
      consolePrintf("Kalibracija u toku,slijedite upute \n");
      consolePrintf("Postavite se paralelno sa senzorskim uredajem\n");
      consolePrintf("Rasirite ruke\n");
    }
    else if (calibNum == 5)
    {
      consolePrintf("Ispruzite ruke u zrak\n");
    }
    armCalibration(c, ruke, ramena);
    ++calibNum;
  }
  else
  {
    getInfoStateMachine(skel, hands, skelpos, isJoint);
    armCalculationTurtlePub(left_pub, right_pub, height_pub);
    linear_ = 0.0;
    angular_ = 0.0;
    if (CALIB_FLAG)
      publishTurtleCommand();
  }

  for (const body_msgs::Hand& hand : hands.hands)
    outputs_.publishHandCloud(hand.left ? 0 : 1, hand.handcloud);
  if (!hands.hands.empty())
    outputs_.publishHands(hands);
}

}  // namespace tavrel_kinect
