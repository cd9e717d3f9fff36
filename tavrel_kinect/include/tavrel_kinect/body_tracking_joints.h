/*
 * The joints of a body-tracking camera driver's markers (the Azure Kinect
 * and its successors with the maker's Body Tracking SDK): the SDK's 32
 * joints in its order, how a marker's id names a body and a joint, and which
 * of them fill the joints of body_msgs/Skeleton. Left and right are the
 * person's own, as in body_msgs/Skeleton.
 */
#ifndef TAVREL_KINECT_BODY_TRACKING_JOINTS_H
#define TAVREL_KINECT_BODY_TRACKING_JOINTS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include <body_msgs/skeleton_joints.h>

namespace tavrel_kinect
{

/** Joints of a tracked body. */
constexpr size_t kTrackedJointCount = 32;

/** A marker's id is body id × kBodyIdFactor + joint index. */
constexpr int32_t kBodyIdFactor = 100;

/** The SDK's joints by index. */
inline constexpr std::array<const char*, kTrackedJointCount> kTrackedJointNames = { {
    "pelvis",          // 0
    "spine_navel",     // 1
    "spine_chest",     // 2
    "neck",            // 3
    "left_clavicle",   // 4
    "left_shoulder",   // 5
    "left_elbow",      // 6
    "left_wrist",      // 7
    "left_hand",       // 8
    "left_hand_tip",   // 9
    "left_thumb",      // 10
    "right_clavicle",  // 11
    "right_shoulder",  // 12
    "right_elbow",     // 13
    "right_wrist",     // 14
    "right_hand",      // 15
    "right_hand_tip",  // 16
    "right_thumb",     // 17
    "left_hip",        // 18
    "left_knee",       // 19
    "left_ankle",      // 20
    "left_foot",       // 21
    "right_hip",       // 22
    "right_knee",      // 23
    "right_ankle",     // 24
    "right_foot",      // 25
    "head",            // 26
    "nose",            // 27
    "left_eye",        // 28
    "left_ear",        // 29
    "right_eye",       // 30
    "right_ear",       // 31
} };

/**
 * The tracked joint that fills each joint of body_msgs/Skeleton, in the
 * message's field order (body_msgs::kSkeletonJointFields). The torso is the
 * spine at the navel (1): of the SDK's spine joints the one nearest where a
 * NiTE-style tracker puts its torso, low on the trunk, and a joint the
 * tracker measures rather than a point between two (doc/trackers.md).
 */
inline constexpr std::array<size_t, body_msgs::kSkeletonJointCount> kSkeletonFromTracked = { {
    26,  // head
    3,   // neck
    15,  // right_hand
    8,   // left_hand
    12,  // right_shoulder
    5,   // left_shoulder
    13,  // right_elbow
    6,   // left_elbow
    1,   // torso
    18,  // left_hip
    22,  // right_hip
    19,  // left_knee
    23,  // right_knee
    21,  // left_foot
    25,  // right_foot
} };

/** A marker id split into its body and joint; valid is false for an id that does not decode. */
struct TrackedJointId
{
  bool valid = false;
  int32_t body = 0;
  size_t joint = 0;
};

/** The body and joint of marker id @p id: valid for id >= 0 with id % 100 < 32. */
inline TrackedJointId decodeMarkerId(int32_t id)
{
  TrackedJointId decoded;
  if (id < 0 || size_t(id % kBodyIdFactor) >= kTrackedJointCount)
    return decoded;
  decoded.valid = true;
  decoded.body = id / kBodyIdFactor;
  decoded.joint = size_t(id % kBodyIdFactor);
  return decoded;
}

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_BODY_TRACKING_JOINTS_H
