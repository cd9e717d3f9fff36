#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavrel_kinect_demo/gesture_hold.h"

using tavrel_kinect_demo::GestureHold;

namespace
{
struct Case
{
  const char* what;
  int sent;                      ///< frames of the step sent, their skeletons stamped 101, 102, ...
  std::vector<uint64_t> answers; ///< skeleton stamps of the frames the detector reported, in order
  bool seen;
};
}  // namespace

TEST(GestureHold, TheStepIsTakenWhenTheDetectorReportsAFrameWithOneOfItsSkeletons)
{
  const std::vector<Case> cases = {
    { "no report", 3, {}, false },
    { "the step's first skeleton", 3, { 101 }, true },
    { "the last one", 3, { 103 }, true },
    { "a repeat of the last frame", 5, { 105 }, true },
    { "skeletons of the steps before and one never sent", 3, { 99, 100, 104 }, false },
    { "one frame sent and reported", 1, { 101 }, true },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    GestureHold hold;
    hold.begin();
    for (int i = 1; i <= c.sent; ++i)
      hold.sent(uint64_t(100 + i));
    for (uint64_t a : c.answers)
      hold.answered(a);
    EXPECT_EQ(hold.seen(), c.seen);
    EXPECT_EQ(hold.framesSent(), size_t(c.sent));
  }
}

TEST(GestureHold, AReportComingBeforeItsFrameOfTheStepWasSentDoesNotCount)
{
  // A report names a skeleton stamped as one of the step's frames will be,
  // before that frame goes out (a frame of another run, say).
  GestureHold hold;
  hold.begin();
  hold.sent(201);
  hold.answered(202);
  EXPECT_FALSE(hold.seen()) << "202 was not sent yet";
  hold.sent(202);
  EXPECT_FALSE(hold.seen());
  hold.answered(202);
  EXPECT_TRUE(hold.seen());
}

TEST(GestureHold, ANewStepForgetsWhatTheStepBeforeSentAndWasAnswered)
{
  GestureHold hold;
  hold.begin();
  hold.sent(301);
  hold.sent(302);
  hold.answered(302);
  ASSERT_TRUE(hold.seen());
  hold.begin();
  EXPECT_FALSE(hold.seen());
  EXPECT_EQ(hold.framesSent(), 0u);
  hold.sent(401);
  hold.sent(402);
  hold.answered(302);  // a late answer for the step before
  EXPECT_FALSE(hold.seen());
  hold.answered(402);
  EXPECT_TRUE(hold.seen());
}
