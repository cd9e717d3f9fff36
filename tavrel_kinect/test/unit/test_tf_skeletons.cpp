// Skeletons from TF joint frames, on a tf2 buffer filled by the test: the
// naming rules, the lookup at the cloud's stamp and its fallback, freshness,
// the choice of user, and TF errors that must not escape.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tf2/buffer_core.h>

#include "tavrel_kinect/tf_skeletons.h"
#include "tf_builders.h"

namespace tavrel_kinect
{
namespace
{
using test::indexOf;
using test::point;
using test::transformStamped;

// Default parent of the placed joints and default frame of the cloud, so a lookup needs no chain
// of transforms unless a test sets one up.
const char kCamera[] = "camera_rgb_optical_frame";
// Away from zero, which TF takes as a request for the newest transform, and with room for samples
// before and after it.
const ros::Time kCloudStamp(100.0);

/** Where the test puts joint @p i of user @p user: every joint and user somewhere else. */
geometry_msgs::Point jointPosition(size_t i, int user)
{
  // Joints differ by 0.1 in x and users by 0.25 in y, so a mix-up of either shows in the position:
  // joint 3 of user 2 is at (-0.4, 0.0, 1.53).
  return point(-0.7 + 0.1 * double(i), 0.25 * double(user) - 0.5, 1.5 + 0.01 * double(i));
}

std_msgs::Header cloudHeader(const ros::Time& stamp = kCloudStamp, const std::string& frame = kCamera)
{
  std_msgs::Header h;
  // Unlike the seq of 1 and 2 expected of the built messages, so a seq copied from the cloud would
  // be noticed.
  h.seq = 77;
  h.stamp = stamp;
  h.frame_id = frame;
  return h;
}

// --- naming ---

TEST(JointFrameNaming, DefaultIsOpenniTrackers)
{
  const JointFrameNaming naming;
  const std::vector<std::pair<std::string, int>> cases = {
    { "head", 1 }, { "neck", 1 }, { "torso", 2 }, { "left_shoulder", 1 }, { "left_elbow", 3 }, { "left_hand", 12 },
    { "right_hip", 1 }, { "right_foot", 1 },
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.first + "_" + std::to_string(c.second), naming.frame(indexOf(c.first), c.second));
}

TEST(JointFrameNaming, MirrorSwapsLeftAndRightNamesOnly)
{
  // The hands get names without left_ or right_ in them, so the test tells swapping the configured
  // names of the two joints from replacing a prefix in the text.
  std::array<std::string, kSkeletonJoints> names = skeletonJointFields();
  names[indexOf("left_hand")] = "LeftPalm";
  names[indexOf("right_hand")] = "RightPalm";
  const JointFrameNaming mirrored("{joint}_{user}", names, true);
  EXPECT_EQ("RightPalm_1", mirrored.frame(indexOf("left_hand"), 1));
  EXPECT_EQ("LeftPalm_1", mirrored.frame(indexOf("right_hand"), 1));
  EXPECT_EQ("right_knee_1", mirrored.frame(indexOf("left_knee"), 1));
  EXPECT_EQ("left_shoulder_1", mirrored.frame(indexOf("right_shoulder"), 1));
  EXPECT_EQ("head_1", mirrored.frame(indexOf("head"), 1));
  EXPECT_EQ("neck_1", mirrored.frame(indexOf("neck"), 1));
  EXPECT_EQ("torso_1", mirrored.frame(indexOf("torso"), 1));
}

TEST(JointFrameNaming, OtherPatternsAndTheirUsers)
{
  struct Case
  {
    std::string pattern;
    std::string joint;
    int user;
    std::string frame;
  };
  // Each row is checked both ways: the pattern and user must give the frame, and the frame must
  // give the user back. The row with a leading slash therefore also shows that userOf()
  // understands the name after the slash is dropped.
  const std::vector<Case> cases = {
    { "{joint}_{user}", "left_hand", 4, "left_hand_4" },
    { "user_{user}/{joint}", "torso", 2, "user_2/torso" },
    { "/tracker/user{user}_{joint}", "head", 7, "tracker/user7_head" },  // TF's names have no leading slash
    { "{user}{joint}", "neck", 10, "10neck" },
  };
  for (const Case& c : cases)
  {
    const JointFrameNaming naming(c.pattern, skeletonJointFields(), false);
    EXPECT_EQ(c.frame, naming.frame(indexOf(c.joint), c.user)) << c.pattern;
    EXPECT_EQ(c.user, naming.userOf(c.frame)) << c.pattern;
  }
}

TEST(JointFrameNaming, UserOfReadsOnlyPlainNumbersOfKnownJoints)
{
  const JointFrameNaming naming;
  // Zero is a valid user, so the mark for "not a joint frame" is -1. The limit is exact:
  // 2147483647 is the largest 32-bit int and is read, one more is refused. A leading zero or a
  // sign is refused because frame() writes user 1 as head_1, so head_01 is not a name it would
  // produce.
  const std::vector<std::pair<std::string, int>> cases = {
    { "head_1", 1 },
    { "right_foot_23", 23 },
    { "head_0", 0 },
    { "head_2147483647", 2147483647 },
    { "head_2147483648", -1 },  // beyond an int
    { "head_01", -1 },          // not plain decimal
    { "head_-1", -1 },
    { "head_+1", -1 },
    { "head_", -1 },
    { "head_1a", -1 },
    { "head1", -1 },
    { "nose_1", -1 },
    { "camera_rgb_optical_frame", -1 },
    { "", -1 },
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, naming.userOf(c.first)) << c.first;
}

TEST(JointFrameNaming, RefusesPatternsAndNamesThatCannotWork)
{
  // Valid names, so that in the loop below the pattern alone can cause the exception. The patterns
  // accepted elsewhere here hold {joint} and {user} once each; these lack one, repeat one or spell
  // it with a capital.
  const std::array<std::string, kSkeletonJoints> fields = skeletonJointFields();
  for (const std::string pattern : { "", "{joint}", "{user}", "head_{user}", "{joint}_{user}_{user}",
                                     "{joint}{joint}_{user}", "{Joint}_{user}" })
    EXPECT_THROW(JointFrameNaming(pattern, fields, false), std::invalid_argument) << pattern;

  // With one name for both hands, user 1 would have hand_1 for the left and the right, and a frame
  // could no longer be traced to one joint. An empty name is refused as well.
  std::array<std::string, kSkeletonJoints> same = fields;
  same[indexOf("left_hand")] = "hand";
  same[indexOf("right_hand")] = "hand";
  EXPECT_THROW(JointFrameNaming("{joint}_{user}", same, false), std::invalid_argument);
  std::array<std::string, kSkeletonJoints> empty = fields;
  empty[indexOf("neck")] = "";
  EXPECT_THROW(JointFrameNaming("{joint}_{user}", empty, false), std::invalid_argument);
}

// --- skeletons from a buffer ---

class TfSkeletonsTest : public ::testing::Test
{
protected:
  /** Every joint of @p user at jointPosition(), in @p parent at @p stamp. */
  void placeUser(int user, const ros::Time& stamp, const std::string& parent = kCamera)
  {
    // Places by naming_, the unmirrored default, whatever naming the TfSkeletons under test uses;
    // the mirror test relies on this.
    for (size_t i = 0; i < kSkeletonJoints; ++i)
      place(naming_.frame(i, user), stamp, jointPosition(i, user), parent);
  }
  void place(const std::string& frame, const ros::Time& stamp, const geometry_msgs::Point& at,
             const std::string& parent = kCamera)
  {
    // A fatal assertion returns from this helper only, so a refused transform marks the test as
    // failed while its caller runs on.
    ASSERT_TRUE(buffer_.setTransform(transformStamped(parent, frame, stamp, at), "test"));
  }
  void placeStatic(const geometry_msgs::TransformStamped& t)
  {
    // The last argument marks the transform as static: it holds at any lookup time, so its own
    // stamp does not matter.
    ASSERT_TRUE(buffer_.setTransform(t, "test", true));
  }

  // Makes a new TfSkeletons for each call, so nothing it counts carries over. Tests of what
  // happens across several builds keep an instance of their own instead.
  body_msgs::SkeletonsPtr build(int user = kAnyUser, const std_msgs::Header& cloud = cloudHeader(),
                                double max_age = kDefaultMaxAge)
  {
    TfSkeletons skeletons(buffer_, naming_, user, ros::Duration(max_age));
    return skeletons.build(cloud, error_);
  }

  // Filled directly through setTransform(), with no listener or running ROS node. Objects built on
  // it refer to what it holds at the time of each build, so a test can add frames between two
  // builds.
  tf2::BufferCore buffer_;
  JointFrameNaming naming_;
  std::string error_;
};

void expectNear(const geometry_msgs::Point& expected, const geometry_msgs::Point& actual, const std::string& what)
{
  // The tolerance absorbs the rounding of interpolation and rotation, yet is far below the 0.01
  // that separates neighbouring joints in z alone.
  EXPECT_NEAR(expected.x, actual.x, 1e-9) << what;
  EXPECT_NEAR(expected.y, actual.y, 1e-9) << what;
  EXPECT_NEAR(expected.z, actual.z, 1e-9) << what;
}

TEST_F(TfSkeletonsTest, JointsAtTheCloudsStampInItsFrame)
{
  // Two samples around the cloud: the joints move by (0.2, 0, 0) between
  // them, so the cloud's moment is half-way.
  for (size_t i = 0; i < kSkeletonJoints; ++i)
  {
    // For joint 0, x goes from -0.7 to -0.5, and interpolation at the cloud's stamp gives -0.6.
    // Taking either sample as it is would be off by 0.1.
    geometry_msgs::Point before = jointPosition(i, 1), after = before;
    after.x += 0.2;
    place(naming_.frame(i, 1), kCloudStamp - ros::Duration(0.05), before);
    place(naming_.frame(i, 1), kCloudStamp + ros::Duration(0.05), after);
  }
  // One instance serves both builds of this test, as the running seq is part of what is checked.
  TfSkeletons skeletons(buffer_, naming_);
  const body_msgs::SkeletonsPtr first = skeletons.build(cloudHeader(), error_);
  EXPECT_EQ("", error_);
  EXPECT_EQ(kCloudStamp, first->header.stamp);
  EXPECT_EQ(kCamera, first->header.frame_id);
  ASSERT_EQ(1u, first->skeletons.size());
  EXPECT_EQ(1, first->skeletons[0].playerid);
  for (size_t i = 0; i < kSkeletonJoints; ++i)
  {
    geometry_msgs::Point mid = jointPosition(i, 1);
    mid.x += 0.1;
    const body_msgs::SkeletonJoint& joint = skeletonJoint(first->skeletons[0], i);
    expectNear(mid, joint.position, skeletonJointFields()[i]);
    EXPECT_EQ(1.0f, joint.confidence) << skeletonJointFields()[i];
  }
  // Each message counts on: in the same process nobody else sets seq.
  EXPECT_EQ(2u, skeletons.build(cloudHeader(), error_)->header.seq);
  // Read after the second build: it would be 2 if that build had rewritten the first message
  // instead of making a new one.
  EXPECT_EQ(1u, first->header.seq);
}

TEST_F(TfSkeletonsTest, ConfidenceByTheAgeOfTheNewestTransform)
{
  struct Case
  {
    double age;  ///< cloud stamp minus the left hand's only transform, seconds
    double max_age;
    float confidence;
  };
  // The limit applies on both sides of the cloud's stamp and is strict: at max_age 0.2, an age of
  // 0.199 counts and 0.2 does not, and -0.25 fails because it is 0.25 s away. ROS times are whole
  // nanoseconds, so the case at exactly 0.2 does not hang on floating-point rounding.
  const std::vector<Case> cases = {
    { 0.0, 0.2, 1.0f },    // at the stamp itself
    { 0.05, 0.2, 1.0f },   // the tracker a little behind the camera
    { 0.199, 0.2, 1.0f },
    { 0.2, 0.2, 0.0f },    // "younger than max_age"
    { 0.5, 0.2, 0.0f },    // the hand's frames stopped
    { 0.3, 0.5, 1.0f },    // a longer limit
    { -0.05, 0.2, 1.0f },  // a little ahead of the cloud
    { -0.25, 0.2, 0.0f },  // far ahead: says nothing about the cloud's moment
  };
  const size_t hand = indexOf("left_hand");
  for (const Case& c : cases)
  {
    // A fresh buffer per case: in a shared one, a hand transform left by an earlier case could be
    // newer than this case's and decide the result.
    tf2::BufferCore buffer;
    const geometry_msgs::Point at = point(0.1, 0.2, 0.9);
    // Keeps user 1 followed when the hand is stale. Without a fresh joint there would be no
    // skeleton to look at.
    buffer.setTransform(transformStamped(kCamera, "torso_1", kCloudStamp, point(0, 0, 2)), "test");
    buffer.setTransform(transformStamped(kCamera, "left_hand_1", kCloudStamp - ros::Duration(c.age), at), "test");
    TfSkeletons skeletons(buffer, JointFrameNaming(), kAnyUser, ros::Duration(c.max_age));
    const body_msgs::SkeletonsPtr msg = skeletons.build(cloudHeader(), error_);
    ASSERT_EQ(1u, msg->skeletons.size()) << c.age;  // the torso is fresh
    const body_msgs::SkeletonJoint& joint = skeletonJoint(msg->skeletons[0], hand);
    EXPECT_EQ(c.confidence, joint.confidence) << "age " << c.age << ", max_age " << c.max_age;
    // With a single sample TF cannot interpolate to another stamp, so the position has to come
    // from the newest transform. It is filled in even at confidence 0, so readers must check the
    // confidence before using it.
    expectNear(at, joint.position, "newest position, fresh or not");
    EXPECT_EQ(1.0f, msg->skeletons[0].torso.confidence);
    // Joints the tracker never sent: stale, at the origin.
    expectNear(point(0, 0, 0), msg->skeletons[0].head.position, "head");
    EXPECT_EQ(0.0f, msg->skeletons[0].head.confidence);
    // Falling back to the newest transform, and joints that were not sent, are ordinary conditions
    // and are not reported as errors.
    EXPECT_EQ("", error_);
  }
}

TEST_F(TfSkeletonsTest, LowestNumberedUserWithFreshFramesOrThePinnedOne)
{
  struct Case
  {
    std::string what;
    std::vector<int> fresh, stale;  ///< users with transforms at the stamp, and 1 s before it
    int pinned;
    int followed;  ///< -1: no skeleton
  };
  // Users 10 and 2 tell number order from text order, in which "10" comes before "2". A pinned
  // user who is stale or unknown gives no skeleton, even while user 1 is fresh: pinning does not
  // fall back to somebody else.
  const std::vector<Case> cases = {
    { "two fresh users", { 1, 2 }, {}, kAnyUser, 1 },
    { "the first user left", { 2 }, { 1 }, kAnyUser, 2 },
    { "numbers, not names, order users", { 10, 2 }, {}, kAnyUser, 2 },
    { "pinned to the second", { 1, 2 }, {}, 2, 2 },
    { "pinned to a user who left", { 1 }, { 2 }, 2, -1 },
    { "pinned to a user never seen", { 1, 2 }, {}, 3, -1 },
    { "everybody left", {}, { 1, 2 }, kAnyUser, -1 },
    { "nobody ever", {}, {}, kAnyUser, -1 },
  };
  for (const Case& c : cases)
  {
    tf2::BufferCore buffer;
    for (int user : c.fresh)
      for (size_t i = 0; i < kSkeletonJoints; ++i)
        buffer.setTransform(transformStamped(kCamera, naming_.frame(i, user), kCloudStamp, jointPosition(i, user)),
                            "test");
    // One second is beyond the default age limit that the instance below uses, so these users have
    // known frames but no fresh ones.
    for (int user : c.stale)
      for (size_t i = 0; i < kSkeletonJoints; ++i)
        buffer.setTransform(transformStamped(kCamera, naming_.frame(i, user), kCloudStamp - ros::Duration(1.0),
                                             jointPosition(i, user)),
                            "test");
    TfSkeletons skeletons(buffer, naming_, c.pinned);
    const body_msgs::SkeletonsPtr msg = skeletons.build(cloudHeader(), error_);
    // Nobody to follow is a normal result: an empty list and no error text.
    EXPECT_EQ("", error_) << c.what;
    if (c.followed < 0)
    {
      EXPECT_TRUE(msg->skeletons.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(1u, msg->skeletons.size()) << c.what;
    EXPECT_EQ(c.followed, msg->skeletons[0].playerid) << c.what;
    // The playerid alone would not show joints taken from another user; the position does, since y
    // is -0.25 for user 1 and 0 for user 2.
    expectNear(jointPosition(indexOf("right_hand"), c.followed), msg->skeletons[0].right_hand.position, c.what);
  }
}

TEST_F(TfSkeletonsTest, UsersWhoComeLaterAreFound)
{
  placeUser(2, kCloudStamp);
  // The same instance must notice user 1 after it has already followed user 2. The choice is made
  // anew at each build, so the lower number takes over although user 2 is still fresh.
  TfSkeletons skeletons(buffer_, naming_);
  ASSERT_EQ(1u, skeletons.build(cloudHeader(), error_)->skeletons.size());
  placeUser(1, kCloudStamp);
  const body_msgs::SkeletonsPtr msg = skeletons.build(cloudHeader(), error_);
  ASSERT_EQ(1u, msg->skeletons.size());
  EXPECT_EQ(1, msg->skeletons[0].playerid);
}

TEST_F(TfSkeletonsTest, FramesOfAnotherFixedFrameComeOutInTheClouds)
{
  // The tracker's frames hang off its own depth frame, which a static
  // transform ties to the camera's optical frame.
  const test::QuarterTurnZ tracker_in_camera{ 0.3, -0.2, 0.1 };
  placeStatic(tracker_in_camera.transform(kCamera, "tracker_depth_frame", ros::Time()));
  placeUser(1, kCloudStamp, "tracker_depth_frame");
  const body_msgs::SkeletonsPtr msg = build();
  EXPECT_EQ("", error_);
  ASSERT_EQ(1u, msg->skeletons.size());
  for (size_t i = 0; i < kSkeletonJoints; ++i)
  {
    // The expected point goes through the same transform that was put in the buffer. Positions
    // left in the tracker's frame would come out as plain jointPosition() and fail.
    expectNear(tracker_in_camera.apply(jointPosition(i, 1)), skeletonJoint(msg->skeletons[0], i).position,
               skeletonJointFields()[i]);
    EXPECT_EQ(1.0f, skeletonJoint(msg->skeletons[0], i).confidence);
  }
}

TEST_F(TfSkeletonsTest, MirroredTrackerSeenFromTheCamera)
{
  placeUser(1, kCloudStamp);
  // The buffer holds unmirrored names, so the mirrored naming reads left_hand_1 as the right hand;
  // joints without a side stay as they are.
  TfSkeletons mirrored(buffer_, JointFrameNaming("{joint}_{user}", skeletonJointFields(), true));
  const body_msgs::SkeletonsPtr msg = mirrored.build(cloudHeader(), error_);
  ASSERT_EQ(1u, msg->skeletons.size());
  expectNear(jointPosition(indexOf("left_hand"), 1), msg->skeletons[0].right_hand.position, "right hand");
  expectNear(jointPosition(indexOf("right_foot"), 1), msg->skeletons[0].left_foot.position, "left foot");
  expectNear(jointPosition(indexOf("head"), 1), msg->skeletons[0].head.position, "head");
}

TEST_F(TfSkeletonsTest, TfErrorsAreReportedNotThrown)
{
  struct Case
  {
    std::string what;
    std::string joints_parent;
    std::string cloud_frame;
  };
  const std::vector<Case> cases = {
    { "frames not connected to the cloud's", "somewhere_else", kCamera },
    { "the cloud's frame unknown to TF", kCamera, "unknown_frame" },
    { "a cloud without a frame", kCamera, "" },
  };
  for (const Case& c : cases)
  {
    tf2::BufferCore buffer;
    // Makes the camera frame known to TF in each case. In the first case the joints then fail only
    // because their tree is not connected to it; in the other two the joints are fine and the
    // cloud's frame is at fault.
    buffer.setTransform(transformStamped("camera_link", kCamera, kCloudStamp, point(0, 0, 0)), "test", true);
    for (size_t i = 0; i < kSkeletonJoints; ++i)
      buffer.setTransform(transformStamped(c.joints_parent, naming_.frame(i, 1), kCloudStamp, jointPosition(i, 1)),
                          "test");
    // Runs both the search for a user and the pinned user, as each must turn TF's exceptions into
    // error text.
    for (int user : { kAnyUser, 1 })
    {
      TfSkeletons skeletons(buffer, naming_, user);
      body_msgs::SkeletonsPtr msg;
      // Even on an error build() must return a message, with the cloud's frame in its header and
      // an empty list, so the checks below can dereference it.
      ASSERT_NO_THROW(msg = skeletons.build(cloudHeader(kCloudStamp, c.cloud_frame), error_)) << c.what;
      EXPECT_TRUE(msg->skeletons.empty()) << c.what;
      EXPECT_NE("", error_) << c.what;
      EXPECT_EQ(c.cloud_frame, msg->header.frame_id);
    }
  }
}

TEST_F(TfSkeletonsTest, CloudFrameWithALeadingSlash)
{
  placeUser(1, kCloudStamp);
  // tf2 refuses frame names that begin with a slash, so the lookup has to drop it, while the
  // message's header keeps the name just as the cloud gave it.
  const body_msgs::SkeletonsPtr msg = build(kAnyUser, cloudHeader(kCloudStamp, std::string("/") + kCamera));
  EXPECT_EQ("", error_);
  ASSERT_EQ(1u, msg->skeletons.size());
  EXPECT_EQ(std::string("/") + kCamera, msg->header.frame_id);
  expectNear(jointPosition(0, 1), msg->skeletons[0].head.position, "head");
}

TEST_F(TfSkeletonsTest, CloudWithoutAStampMatchesNoTransform)
{
  // Stamp 0 asks TF for its newest transform; that must not make a frame
  // 100 s away count as the cloud's.
  placeUser(1, kCloudStamp);
  // The joints are 100 s ahead of stamp 0, far past the limit, so none is fresh and no user is
  // chosen.
  EXPECT_TRUE(build(kAnyUser, cloudHeader(ros::Time())).get()->skeletons.empty());
}

}  // namespace
}  // namespace tavrel_kinect
