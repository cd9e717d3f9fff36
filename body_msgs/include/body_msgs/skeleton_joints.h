/*
 * The joints of body_msgs/Skeleton, each once: the field's name and the
 * member that holds it, in the message's field order. Code that walks,
 * names or renumbers a skeleton's joints starts from this list.
 */
#ifndef BODY_MSGS_SKELETON_JOINTS_H
#define BODY_MSGS_SKELETON_JOINTS_H

#include <array>
#include <cstddef>
#include <cstring>

#include <body_msgs/Skeleton.h>

namespace body_msgs
{

/** One joint of the message: its field's name and the member that holds it. */
struct SkeletonJointField
{
  const char* name;
  SkeletonJoint Skeleton::*member;
};

/** The joints of a Skeleton. */
constexpr size_t kSkeletonJointCount = 15;

/** Every joint of Skeleton in the message's field order; a joint's index is its position here. */
inline constexpr std::array<SkeletonJointField, kSkeletonJointCount> kSkeletonJointFields = { {
    { "head", &Skeleton::head },
    { "neck", &Skeleton::neck },
    { "right_hand", &Skeleton::right_hand },
    { "left_hand", &Skeleton::left_hand },
    { "right_shoulder", &Skeleton::right_shoulder },
    { "left_shoulder", &Skeleton::left_shoulder },
    { "right_elbow", &Skeleton::right_elbow },
    { "left_elbow", &Skeleton::left_elbow },
    { "torso", &Skeleton::torso },
    { "left_hip", &Skeleton::left_hip },
    { "right_hip", &Skeleton::right_hip },
    { "left_knee", &Skeleton::left_knee },
    { "right_knee", &Skeleton::right_knee },
    { "left_foot", &Skeleton::left_foot },
    { "right_foot", &Skeleton::right_foot },
} };

/** The joint of @p skeleton at @p index in field order; throws std::out_of_range past the last. */
inline SkeletonJoint& jointAt(Skeleton& skeleton, size_t index)
{
  return skeleton.*kSkeletonJointFields.at(index).member;
}

inline const SkeletonJoint& jointAt(const Skeleton& skeleton, size_t index)
{
  return skeleton.*kSkeletonJointFields.at(index).member;
}

/** The index of the joint whose field is named @p name; kSkeletonJointCount for none. */
inline size_t jointIndex(const char* name)
{
  for (size_t i = 0; i < kSkeletonJointCount; ++i)
    if (std::strcmp(kSkeletonJointFields[i].name, name) == 0)
      return i;
  return kSkeletonJointCount;
}

}  // namespace body_msgs

#endif  // BODY_MSGS_SKELETON_JOINTS_H
