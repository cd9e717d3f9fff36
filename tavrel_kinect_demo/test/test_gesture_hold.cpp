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
  int sent;                      ///< frames of the step sent, stamped 101, 102, ...
  std::vector<uint64_t> answers; ///< cloud stamps the detector answered, in order
  bool seen;
};
}  // namespace

TEST(GestureHold, TheStepIsTakenOnlyWhenTheDetectorAnswersOneOfItsFramesAfterTheFirst)
{
  const std::vector<Case> cases = {
    { "no answer", 3, {}, false },
    { "only the step's first cloud: it may have paired with the step before's skeleton", 3, { 101 }, false },
    { "the second cloud", 3, { 102 }, true },
    { "the last cloud, after the first", 3, { 101, 103 }, true },
    { "a repeat of the last frame", 5, { 105 }, true },
    { "clouds of the steps before and a cloud never sent", 3, { 99, 100, 104 }, false },
    { "one frame sent: its answer proves nothing yet", 1, { 101 }, false },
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

TEST(GestureHold, AnAnswerComingBeforeItsFrameOfTheStepWasSentDoesNotCount)
{
  // The first frame's answer comes while only it was sent; the second then
  // goes out with the stamp of a cloud of an earlier step.
  GestureHold hold;
  hold.begin();
  hold.sent(201);
  hold.answered(201);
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
