/*
 * Turns the two hand settings from text into enum values and back; names must match exactly, and a
 * parser that returns false leaves the caller's rule as it was.
 */
#include "tavrel_kinect/hand_rules.h"

namespace tavrel_kinect
{

bool parseHandPoints(const std::string& name, HandPointsRule& rule)
{
  if (name == "sphere")
    rule = HandPointsRule::kSphere;
  else if (name == "hand")
    rule = HandPointsRule::kHand;
  else
    return false;
  return true;
}

const char* handPointsName(HandPointsRule rule)
{
  return rule == HandPointsRule::kHand ? "hand" : "sphere";
}

bool parseHandState(const std::string& name, HandStateRule& rule)
{
  if (name == "ratio")
    rule = HandStateRule::kRatio;
  else if (name == "shape")
    rule = HandStateRule::kShape;
  else
    return false;
  return true;
}

const char* handStateName(HandStateRule rule)
{
  return rule == HandStateRule::kShape ? "shape" : "ratio";
}

}  // namespace tavrel_kinect
