#include "tavrel_kinect/hand_detector.h"

#include "tavrel_kinect/cloud_layout.h"
#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{

HandRules DetectorSettings::handRules() const
{
  HandRules rules;
  rules.points = hand_points;
  rules.state = hand_state;
  rules.cut = hand_cut;
  rules.shape = hand_shape;
  return rules;
}

HandDetector::HandDetector(FrameOutputs& outputs, const DetectorSettings& settings)
  : outputs_(outputs)
  , pairing_(settings.pairing)
  , extractor_(ScanVariant::kAuto, settings.handRules())
  , drive_(settings.scales)
  , settings_(settings)
  , depth_(settings.depth_touch)
{
}

void HandDetector::onSkeletons(const body_msgs::SkeletonsConstPtr& msg)
{
  if (!msg)
    return;
  afterOffer(pairing_.offerSkeletons(msg));
}

void HandDetector::onCloud(const sensor_msgs::PointCloud2ConstPtr& msg)
{
  if (!msg)
    return;
  afterOffer(pairing_.offerCloud(msg));
}

void HandDetector::afterOffer(Pairing::Outcome outcome)
{
  if (outcome == Pairing::Outcome::kStale)
    return;
  // Two new messages complete the calibration, whether or not they pair.
  calibration_.takeMaximaIfComplete();
  if (outcome != Pairing::Outcome::kAccepted)
    return;
  // Hold the pair for the whole frame, whatever the pairing stores meanwhile.
  const body_msgs::SkeletonsConstPtr skeletons = pairing_.pairedSkeletons();
  const sensor_msgs::PointCloud2ConstPtr cloud = pairing_.pairedCloud();
  runFrame(*skeletons, *cloud);
}

void HandDetector::runFrame(const body_msgs::Skeletons& skeletons, const sensor_msgs::PointCloud2& cloud)
{
  if (skeletons.skeletons.empty())
  {
    outputs_.frameFinished(FrameSummary(cloud.header, nullptr, 0, mode_));
    return;
  }
  const body_msgs::Skeleton& person = skeletons.skeletons.front();
  // The cloud is read only for a tracked hand; one that cannot be read then
  // ends the frame. Without a tracked hand the frame runs on without it.
  if (isJointTracked(person.left_hand) || isJointTracked(person.right_hand))
  {
    const std::string defect = checkCloudLayout(cloud);
    if (!defect.empty())
    {
      outputs_.cloudRefused(defect);
      outputs_.frameFinished(FrameSummary(cloud.header, nullptr, 0, mode_));
      return;
    }
  }
  body_msgs::Hands hands;
  extractor_.extract(person, cloud, hands.hands);
  const size_t found = hands.hands.size();

  if (mode_ == Mode::kRecognition)
  {
    gestures_.recognize(joints_, mode_, console_, settings_.touch_rules == TouchRules::kDepth ? &depth_ : nullptr);
    flushConsole();
  }
  if (mode_ == Mode::kDistance)
  {
    if (readout_.step(joints_, console_))
      mode_ = Mode::kRecognition;
    flushConsole();
  }
  if (mode_ == Mode::kCalibration && calibration_.measuring())
  {
    calibration_.measureFrame(person, hands.hands, console_);
    flushConsole();
    // A calibration frame lists each hand a second time, as extracted again
    // from the same skeleton and cloud: the records come out the same.
    hands.hands.reserve(2 * found);
    for (size_t i = 0; i < found; ++i)
      hands.hands.push_back(hands.hands[i]);
  }
  else
  {
    joints_.update(person);
    if (settings_.touch_rules == TouchRules::kDepth)
      depth_.update(joints_, hands.hands.data(), found, cloud, &extractor_);
    if (mode_ == Mode::kCalibration)
    {
      const DriveStep step = drive_.step(armReadings(joints_, calibration_.reach()));
      outputs_.publishVelocity(step.command);
      if (step.last)
        mode_ = Mode::kRecognition;
    }
  }

  for (const body_msgs::Hand& hand : hands.hands)
    outputs_.publishHandCloud(hand.left ? HandSide::kLeft : HandSide::kRight, hand.handcloud);
  if (!hands.hands.empty())
    outputs_.publishHands(hands);
  outputs_.frameFinished(FrameSummary(cloud.header, hands.hands.data(), found, mode_));
}

void HandDetector::flushConsole()
{
  if (console_.empty())
    return;
  outputs_.writeConsole(console_);
  console_.clear();
}

}  // namespace tavrel_kinect
