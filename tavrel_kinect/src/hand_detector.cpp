/*
 * Pairs skeleton and cloud messages and runs one frame for each accepted pair: it extracts the
 * hands, does the work of the current mode and hands the results to the outputs. Recognition can
 * switch the mode to calibration or distance readout, and the last step of either run switches it
 * back. Joints and touches persist between frames, so gestures are judged on values stored by an
 * earlier frame. Each stage gathers its text in a shared console buffer and flushes it, and a
 * reused report message is filled only when the outputs ask for it.
 */
#include "tavrel_kinect/hand_detector.h"

#include "tavrel_kinect/cloud_layout.h"
#include "tavrel_kinect/hand_geometry.h"

namespace tavrel_kinect
{

namespace
{
using tavrel_kinect_msgs::FrameReport;

// Every choice other than kDepth gets the joint rules, so the result is never null.
std::unique_ptr<TouchRuleSet> makeTouchRules(const DetectorSettings& settings)
{
  if (settings.touch_rules == TouchRules::kDepth)
    return std::make_unique<DepthTouch>(settings.depth_touch);
  return std::make_unique<JointTouchRules>();
}

uint8_t reportedMode(Mode mode)
{
  switch (mode)
  {
    case Mode::kCalibration:
      return FrameReport::CALIBRATION;
    case Mode::kDistance:
      return FrameReport::DISTANCE;
    case Mode::kRecognition:
      break;
  }
  return FrameReport::RECOGNITION;
}

tavrel_kinect_msgs::GestureEvent reportedEvent(const GestureEvent& e)
{
  using Message = tavrel_kinect_msgs::GestureEvent;
  Message m;
  switch (e.kind)
  {
    case GestureEvent::kPoseReport:
      m.kind = Message::POSE_REPORT;
      break;
    case GestureEvent::kHandsTogether:
      m.kind = Message::HANDS_TOGETHER;
      break;
    case GestureEvent::kCleanStateMachine:
      m.kind = Message::CLEAN_STATE_MACHINE;
      break;
    case GestureEvent::kCalibrationEntered:
      m.kind = Message::CALIBRATION_ENTERED;
      break;
    case GestureEvent::kLeftHandOn:
      m.kind = Message::LEFT_HAND_ON;
      break;
    case GestureEvent::kLeftHandOff:
      m.kind = Message::LEFT_HAND_OFF;
      break;
    case GestureEvent::kDistanceEntered:
      m.kind = Message::DISTANCE_ENTERED;
      break;
  }
  m.right_hand = e.right_hand;
  // The cast also carries joint poses that have no named Pose enumerator.
  m.pose = static_cast<int16_t>(e.pose);
  const char* subject = poseSubject(e.pose);
  // A std::string must not be assigned from a null pointer, so a pose without a subject becomes
  // empty text.
  m.subject = subject ? subject : "";
  return m;
}
}  // namespace

std::vector<RuleChoice> rulesInForce(const DetectorSettings& settings)
{
  return { { "pairing", pairingRuleName(settings.pairing) },
           { "touch_rules", touchRulesName(settings.touch_rules) },
           { "hand_points", handPointsName(settings.hand_points) },
           { "hand_state", handStateName(settings.hand_state) } };
}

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
  , touch_rules_(makeTouchRules(settings))
{
  // The rules are written into the report once, as the settings are fixed here; beginReport must
  // therefore leave them in place.
  for (const RuleChoice& r : rulesInForce(settings))
  {
    tavrel_kinect_msgs::RuleInForce rule;
    rule.rule = r.rule;
    rule.choice = r.choice;
    report_.rules.push_back(rule);
  }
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

// After the final measurement the reach still holds that one frame's values. Taking the maxima
// here, before runFrame, lets the following drive frame scale by them. A stale offer does not get
// that far.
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
  // The answer is kept for the whole frame, so a report is begun and finished on the same
  // decision.
  reporting_ = outputs_.wantsFrameReport();
  if (reporting_)
    beginReport(skeletons.header, cloud.header);
  // Without a person the mode, joints and touch rules stay as they were, and no calibration frame,
  // readout or command is used up.
  if (skeletons.skeletons.empty())
  {
    finishFrame(cloud.header, nullptr, 0);
    return;
  }
  if (reporting_)
    report_.person = true;
  // Only the first skeleton is followed; others in the message are ignored.
  const body_msgs::Skeleton& person = skeletons.skeletons.front();
  // The cloud is read only for a tracked hand; one that cannot be read then
  // ends the frame. Without a tracked hand the frame runs on without it.
  if (isJointTracked(person.left_hand) || isJointTracked(person.right_hand))
  {
    const std::string defect = checkCloudLayout(cloud);
    if (!defect.empty())
    {
      outputs_.cloudRefused(defect);
      if (reporting_)
        report_.refusal = defect;
      finishFrame(cloud.header, nullptr, 0);
      return;
    }
  }
  body_msgs::Hands hands;
  extractor_.extract(person, cloud, hands.hands);
  // Kept because the calibration branch doubles the list, while the summary and report must count
  // each hand once.
  const size_t found = hands.hands.size();

  if (mode_ == Mode::kRecognition)
  {
    // This runs before the joints are updated below, so it sees the joints and touches last
    // stored, not this frame's person.
    gestures_.recognize(joints_, mode_, console_, *touch_rules_);
    if (reporting_)
      reportGestures();
    flushConsole();
  }
  // A separate test rather than an else: a left hip gesture recognized above gives its first
  // readout in this same frame. When the last readout restores kRecognition, recognition resumes
  // with the next frame.
  if (mode_ == Mode::kDistance)
  {
    // Taken before the step, which resets its count after the last readout. With 3 done, this one
    // is reported as 4.
    const int readout = readout_.readoutsDone() + 1;
    if (readout_.step(joints_, console_))
      mode_ = Mode::kRecognition;
    if (reporting_)
    {
      report_.readout = readout;
      report_.readout_distance = readout_.lastDistance();
    }
    flushConsole();
  }
  // Measuring frames skip the else branch, so the joint table and touch rules keep their earlier
  // contents meanwhile.
  if (mode_ == Mode::kCalibration && calibration_.measuring())
  {
    calibration_.measureFrame(person, hands.hands, console_);
    if (reporting_)
      report_.calibration_frame = calibration_.framesDone();
    flushConsole();
    // A calibration frame lists each hand a second time, as extracted again
    // from the same skeleton and cloud: the records come out the same.
    hands.hands.reserve(2 * found);
    // The bound is the original count, because size() grows with every push: A, B becomes A, B, A,
    // B.
    for (size_t i = 0; i < found; ++i)
      hands.hands.push_back(hands.hands[i]);
  }
  else
  {
    // The joints must be updated first, since the touch rules and the drive readings both use
    // them.
    joints_.update(person);
    touch_rules_->takeFrame(joints_, hands.hands.data(), found, cloud, extractor_);
    if (mode_ == Mode::kCalibration)
    {
      const DriveStep step = drive_.step(armReadings(joints_, calibration_.reach()));
      outputs_.publishVelocity(step.command);
      if (reporting_)
      {
        report_.command = step.number;
        report_.velocity = step.command;
      }
      // The mode changes after the recognition block has passed, so gestures are read again from
      // the next frame on.
      if (step.last)
        mode_ = Mode::kRecognition;
    }
  }

  // This walks the doubled list, so a calibration frame publishes each hand cloud twice.
  for (const body_msgs::Hand& hand : hands.hands)
    outputs_.publishHandCloud(hand.left ? HandSide::kLeft : HandSide::kRight, hand.handcloud);
  if (!hands.hands.empty())
    outputs_.publishHands(hands);
  // Passing the original count selects the first copy of each record.
  finishFrame(cloud.header, hands.hands.data(), found);
}

// Ends every frame, including those without a person or with a refused cloud, so the outputs
// always get a summary. It must come after the last mode change, because both the summary and the
// report take the mode from here.
void HandDetector::finishFrame(const std_msgs::Header& cloud_header, const body_msgs::Hand* hands, size_t hand_count)
{
  outputs_.frameFinished(FrameSummary(cloud_header, hands, hand_count, mode_));
  if (!reporting_)
    return;
  // A null pointer with count 0 is an empty range and leaves no hands.
  report_.hands.assign(hands, hands + hand_count);
  report_.mode_after = reportedMode(mode_);
  outputs_.publishFrameReport(report_);
}

// The report object is reused, so a field filled only on some paths must be reset here, or the
// previous frame's value would be published again.
void HandDetector::beginReport(const std_msgs::Header& skeletons_header, const std_msgs::Header& cloud_header)
{
  report_.cloud_header = cloud_header;
  report_.skeletons_header = skeletons_header;
  report_.mode_before = reportedMode(mode_);
  report_.mode_after = report_.mode_before;
  report_.person = false;
  report_.refusal.clear();
  report_.hands.clear();
  report_.console.clear();
  report_.gestures.clear();
  report_.calibration_frame = 0;
  report_.command = 0;
  report_.velocity = turtlesim::Velocity();
  report_.readout = 0;
  report_.readout_distance = 0.0f;
}

// Must follow recognize in the same frame, as the next pass clears the events.
void HandDetector::reportGestures()
{
  for (const GestureEvent& e : gestures_.events())
    report_.gestures.push_back(reportedEvent(e));
}

void HandDetector::flushConsole()
{
  if (console_.empty())
    return;
  outputs_.writeConsole(console_);
  if (reporting_)
    report_.console += console_;
  // Without clearing, the next stage's flush would write this text a second time.
  console_.clear();
}

}  // namespace tavrel_kinect
