// Wire identities of every message type on the node's topics: peers accept a
// connection only when datatype and MD5 sum match, and decode by field layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <body_msgs/Hand.h>
#include <body_msgs/Hands.h>
#include <body_msgs/Skeleton.h>
#include <body_msgs/SkeletonJoint.h>
#include <body_msgs/Skeletons.h>
#include <geometry_msgs/Point.h>
#include <geometry_msgs/Point32.h>
#include <geometry_msgs/Quaternion.h>
#include <geometry_msgs/Transform.h>
#include <geometry_msgs/Vector3.h>
#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/PointField.h>
#include <std_msgs/Header.h>
#include <turtlesim/Velocity.h>

namespace
{
// Aggregate whose member order matters: both identityOf and the expected values in the table fill
// it by position, datatype first.
struct Identity
{
  std::string datatype;
  std::string md5;
};

// Reads the compile-time traits of M, so no message instance is needed.
template <typename M>
Identity identityOf()
{
  return { ros::message_traits::datatype<M>(), ros::message_traits::md5sum<M>() };
}

// Length of the serialized body for this particular value: strings and variable-length arrays make
// it depend on the content, not just on the type.
template <typename M>
uint32_t wireSize(const M& m)
{
  return ros::serialization::serializationLength(m);
}

// The sum covers field types and names but not the message's own name, which is why Point and
// Vector3 share one sum below and the datatype has to be compared as well.
TEST(MessageIdentity, DatatypesAndSumsAreThoseThePeersExpect)
{
  const struct
  {
    Identity actual;
    Identity expected;
  } cases[] = {
    { identityOf<body_msgs::Skeletons>(), { "body_msgs/Skeletons", "8d6667331403917cc53d8d820001e6f9" } },
    { identityOf<body_msgs::Skeleton>(), { "body_msgs/Skeleton", "0c41aa8101907706f9e2c5e6f1a31dfd" } },
    { identityOf<body_msgs::SkeletonJoint>(), { "body_msgs/SkeletonJoint", "8000af3463f92157ee303c820e3b02c6" } },
    { identityOf<body_msgs::Hands>(), { "body_msgs/Hands", "a7c0ad4d5951381fcf2e9fdf1233819e" } },
    { identityOf<body_msgs::Hand>(), { "body_msgs/Hand", "7cef0afb7e7be00fa897ba75c86d7ea4" } },
    { identityOf<turtlesim::Velocity>(), { "turtlesim/Velocity", "9d5c2dcd348ac8f76ce2a4307bd63a13" } },
    { identityOf<std_msgs::Header>(), { "std_msgs/Header", "2176decaecbce78abc3b96ef049fabed" } },
    { identityOf<geometry_msgs::Point>(), { "geometry_msgs/Point", "4a842b65f413084dc2b10fb484ea7f17" } },
    { identityOf<geometry_msgs::Vector3>(), { "geometry_msgs/Vector3", "4a842b65f413084dc2b10fb484ea7f17" } },
    { identityOf<geometry_msgs::Quaternion>(), { "geometry_msgs/Quaternion", "a779879fadf0160734f906b8c19c7004" } },
    { identityOf<geometry_msgs::Transform>(), { "geometry_msgs/Transform", "ac9eff44abf714214112b05d54a3cf9b" } },
    { identityOf<sensor_msgs::PointCloud2>(), { "sensor_msgs/PointCloud2", "1158d486dd51d683ce2f1be655c3c181" } },
    { identityOf<sensor_msgs::PointField>(), { "sensor_msgs/PointField", "268eacb2962780ceac86cbd17e328150" } },
    { identityOf<geometry_msgs::Point32>(), { "geometry_msgs/Point32", "cc153912f1453b708d221682bc23d9ac" } },
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.expected.datatype, c.actual.datatype);
    // The datatype is streamed in because a differing sum alone would not tell which row failed;
    // EXPECT lets the remaining rows still run.
    EXPECT_EQ(c.expected.md5, c.actual.md5) << c.expected.datatype;
  }
}

// The definition text includes comments, which the MD5 sum ignores, so a changed comment or a lost
// nested section shows up here and not in the sums.
TEST(MessageIdentity, DefinitionsCarryTheNestedTypes)
{
  const std::string hands = ros::message_traits::definition<body_msgs::Hands>();
  EXPECT_NE(std::string::npos, hands.find("# if two hands are detected, if handedness is distinguished, left hand is first\nHand[] hands"));
  EXPECT_NE(std::string::npos, hands.find("\nMSG: body_msgs/Hand\n"));
  EXPECT_NE(std::string::npos, hands.find("\nMSG: sensor_msgs/PointCloud2\n"));
  // Nested types are included transitively: Transform belongs to Hand, not directly to Hands. Each
  // section is set off by a line of 80 equals signs, which readers of the text split on.
  EXPECT_NE(std::string::npos, hands.find(std::string(80, '=') + "\nMSG: geometry_msgs/Transform\n"));
  const std::string hand = ros::message_traits::definition<body_msgs::Hand>();
  EXPECT_NE(std::string::npos, hand.find("# paddle -  fingers together and straight\n# fist\nstring state"));
}

TEST(MessageIdentity, FixedSizesOnTheWire)
{
  // Three float64 coordinates (24) plus a float32 confidence (4).
  EXPECT_EQ(28u, wireSize(body_msgs::SkeletonJoint()));
  // Equals 15 joints of 28 bytes (420) plus 4 more bytes.
  EXPECT_EQ(424u, wireSize(body_msgs::Skeleton()));
  EXPECT_EQ(8u, wireSize(turtlesim::Velocity()));

  // A default hand: 97 bytes of fixed fields, then the fingers count (4),
  // the empty cloud and the empty state string (4).
  const body_msgs::Hand hand;
  // Measured instead of written as a number, so the sum below checks only the hand's own layout.
  const uint32_t cloud = wireSize(hand.handcloud);
  EXPECT_EQ(97u + 4u + cloud + 4u, wireSize(hand));

  // Each finger adds one Point; the state adds its bytes, without terminator.
  body_msgs::Hand withFingers = hand;
  withFingers.fingers.resize(2);
  withFingers.state = "Saka otvorena";
  // Two points of three float64 give 48 bytes and the text has 13 characters; both length prefixes
  // are already counted in the default hand.
  EXPECT_EQ(wireSize(hand) + 2 * 24u + 13u, wireSize(withFingers));
}

TEST(MessageIdentity, FieldsAreWrittenInOrderLittleEndian)
{
  body_msgs::SkeletonJoint joint;
  joint.position.x = 1.0;
  joint.confidence = 0.5f;
  // Exactly the message size: the stream throws on an overrun, so a longer layout fails too.
  uint8_t buffer[28];
  ros::serialization::OStream out(buffer, sizeof(buffer));
  ros::serialization::serialize(out, joint);
  // float64 1.0 = 0x3FF0000000000000, then y, z zero, then float32 0.5 = 0x3F000000.
  const uint8_t expected_x[8] = { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F };
  EXPECT_EQ(0, memcmp(buffer, expected_x, 8));
  const uint8_t expected_conf[4] = { 0, 0, 0, 0x3F };
  EXPECT_EQ(0, memcmp(buffer + 24, expected_conf, 4));

  turtlesim::Velocity vel;
  vel.linear = 1.0f;
  vel.angular = -2.0f;
  uint8_t vbuf[8];
  ros::serialization::OStream vout(vbuf, sizeof(vbuf));
  ros::serialization::serialize(vout, vel);
  // 1.0f is 0x3F800000 and -2.0f is 0xC0000000, each lowest byte first; differing values reveal
  // swapped fields.
  const uint8_t expected_vel[8] = { 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0 };
  EXPECT_EQ(0, memcmp(vbuf, expected_vel, 8));
}

TEST(MessageIdentity, DefaultsAreZeroIncludingQuaternionW)
{
  const body_msgs::Hand hand;
  // An all-zero quaternion is not a rotation, so code filling a palm must set w itself, to 1 for
  // identity.
  EXPECT_EQ(0.0, hand.palm.rotation.w);
  EXPECT_EQ(0, hand.seq);
  EXPECT_FALSE(hand.left);
  EXPECT_TRUE(hand.state.empty());
  EXPECT_TRUE(hand.fingers.empty());
}
}  // namespace
