/*
 * Builds the frame name of a user's joint from a pattern and finds the user's number in such a
 * name again. The constructor checks the pattern and the names, then cuts the pattern once for
 * each joint into the text before and after the number. After that, frame() joins the two pieces
 * around a number and userOf() compares them, so both must keep to the same cut. The free
 * functions link joint indexes to field names and message members.
 */
#include "tavrel_kinect/joint_frame_naming.h"

#include <climits>
#include <stdexcept>

namespace tavrel_kinect
{

namespace
{
const char kJointToken[] = "{joint}";
const char kUserToken[] = "{user}";

size_t countOf(const std::string& text, const std::string& token)
{
  size_t n = 0;
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + token.size()))
    ++n;
  return n;
}

/** @p text with its one @p token replaced by @p value. */
std::string replaced(std::string text, const std::string& token, const std::string& value)
{
  return text.replace(text.find(token), token.size(), value);
}

/** The number @p digits spells in plain decimal, or -1. */
int plainDecimal(const std::string& digits)
{
  // A leading zero is refused so that each number has one spelling: "0" gives 0, but "07" gives
  // -1.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0'))
    return -1;
  long long value = 0;
  for (char c : digits)
  {
    if (c < '0' || c > '9')
      return -1;
    value = value * 10 + (c - '0');
    // Tested after each digit, so a long run of digits is refused before value itself can
    // overflow.
    if (value > INT_MAX)
      return -1;
  }
  return int(value);
}

}  // namespace

std::string tfFrame(const std::string& frame)
{
  return !frame.empty() && frame[0] == '/' ? frame.substr(1) : frame;
}

std::array<std::string, kSkeletonJoints> skeletonJointFields()
{
  std::array<std::string, kSkeletonJoints> fields;
  for (size_t i = 0; i < kSkeletonJoints; ++i)
    fields[i] = body_msgs::kSkeletonJointFields[i].name;
  return fields;
}

body_msgs::SkeletonJoint& skeletonJoint(body_msgs::Skeleton& skeleton, size_t index)
{
  return body_msgs::jointAt(skeleton, index);
}

const body_msgs::SkeletonJoint& skeletonJoint(const body_msgs::Skeleton& skeleton, size_t index)
{
  return body_msgs::jointAt(skeleton, index);
}

// Swaps the side in the field's name and looks the result up: left_hand would look for right_hand.
// A joint with no side, or with no counterpart in the list, is its own mirror. An index out of
// range throws from at().
size_t mirroredJoint(size_t index)
{
  const std::string field = skeletonJointFields().at(index);
  std::string mirrored;
  if (field.compare(0, 5, "left_") == 0)
    mirrored = "right_" + field.substr(5);
  else if (field.compare(0, 6, "right_") == 0)
    mirrored = "left_" + field.substr(6);
  else
    return index;
  for (size_t i = 0; i < kSkeletonJoints; ++i)
    if (skeletonJointFields()[i] == mirrored)
      return i;
  return index;
}

JointFrameNaming::JointFrameNaming() : JointFrameNaming("{joint}_{user}", skeletonJointFields(), false)
{
}

JointFrameNaming::JointFrameNaming(const std::string& pattern,
                                   const std::array<std::string, kSkeletonJoints>& joint_names, bool mirror)
  : pattern_(pattern), mirror_(mirror)
{
  if (countOf(pattern, kJointToken) != 1 || countOf(pattern, kUserToken) != 1)
    throw std::invalid_argument("the joint frame pattern '" + pattern + "' must hold " + kJointToken + " and " +
                                kUserToken + " once each");
  for (size_t i = 0; i < kSkeletonJoints; ++i)
  {
    if (joint_names[i].empty())
      throw std::invalid_argument("the name of joint " + skeletonJointFields()[i] + " is empty");
    for (size_t j = 0; j < i; ++j)
      if (joint_names[i] == joint_names[j])
        throw std::invalid_argument("joints " + skeletonJointFields()[j] + " and " + skeletonJointFields()[i] +
                                    " have the same name '" + joint_names[i] + "'");
  }
  const std::string joint_token = kJointToken, user_token = kUserToken;
  const size_t joint_at = pattern.find(joint_token);
  const size_t user_at = pattern.find(user_token);
  for (size_t i = 0; i < kSkeletonJoints; ++i)
  {
    // With mirror on, a left joint's frame carries the right joint's name and the other way round;
    // the index still means the skeleton's own joint.
    names_[i] = joint_names[mirror ? mirroredJoint(i) : i];
    // Split around the user's number; the joint's name is put in as text
    // (a name may hold anything, "{user}" included).
    if (joint_at < user_at)
    {
      // In "{joint}_{user}" the joint token ends at 7 and the user token starts at 8, which leaves
      // "_" between them. A joint named head gets the prefix "head_" and an empty suffix, and user
      // 3 makes "head_3".
      prefix_[i] = pattern.substr(0, joint_at) + names_[i] +
                   pattern.substr(joint_at + joint_token.size(), user_at - joint_at - joint_token.size());
      suffix_[i] = pattern.substr(user_at + user_token.size());
    }
    else
    {
      prefix_[i] = pattern.substr(0, user_at);
      suffix_[i] = replaced(pattern.substr(user_at + user_token.size()), joint_token, names_[i]);
    }
    // TF keeps frame names without a leading slash.
    if (!prefix_[i].empty() && prefix_[i][0] == '/')
      prefix_[i].erase(0, 1);
  }
}

std::string JointFrameNaming::frame(size_t index, int user) const
{
  return prefix_.at(index) + std::to_string(user) + suffix_.at(index);
}

// A joint whose pieces fit but leave no plain number does not end the search. With joints "hand"
// and "hand_1" in the default pattern, "hand_1_2" leaves "1_2" for the first and 2 for the second.
int JointFrameNaming::userOf(const std::string& frame) const
{
  for (size_t i = 0; i < kSkeletonJoints; ++i)
  {
    const std::string& prefix = prefix_[i];
    const std::string& suffix = suffix_[i];
    // The length test leaves at least one character for the number and keeps the suffix position
    // from going below zero.
    if (frame.size() <= prefix.size() + suffix.size() || frame.compare(0, prefix.size(), prefix) != 0 ||
        frame.compare(frame.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const int user = plainDecimal(frame.substr(prefix.size(), frame.size() - prefix.size() - suffix.size()));
    if (user >= 0)
      return user;
  }
  return -1;
}

}  // namespace tavrel_kinect
