// The tracker's skeleton for rviz: the first skeleton of each message on
// "/skeletons" as a MarkerArray on "skeleton_markers" (its frame and stamp),
// the tracked joints (confidence 0.5 or more) as spheres and the bones
// between two tracked joints as lines. Built only while anyone subscribes;
// a message without a tracked joint deletes both markers.
#include <cmath>
#include <utility>

#include <body_msgs/Skeletons.h>
#include <body_msgs/skeleton_joints.h>
#include <ros/ros.h>
#include <visualization_msgs/MarkerArray.h>

namespace
{

using S = body_msgs::Skeleton;
using JointOf = body_msgs::SkeletonJoint S::*;

// Member pointers let one table serve whichever skeleton the callback picks. Each entry becomes a
// separate line segment, so neither the order of the entries nor the order within a pair changes
// the drawing.
const std::pair<JointOf, JointOf> kBones[] = {
  { &S::head, &S::neck },
  { &S::neck, &S::torso },
  { &S::neck, &S::left_shoulder },
  { &S::left_shoulder, &S::left_elbow },
  { &S::left_elbow, &S::left_hand },
  { &S::neck, &S::right_shoulder },
  { &S::right_shoulder, &S::right_elbow },
  { &S::right_elbow, &S::right_hand },
  { &S::torso, &S::left_hip },
  { &S::left_hip, &S::left_knee },
  { &S::left_knee, &S::left_foot },
  { &S::torso, &S::right_hip },
  { &S::right_hip, &S::right_knee },
  { &S::right_knee, &S::right_foot },
  { &S::left_hip, &S::right_hip },
};

// The finite check keeps NaN and infinite coordinates out of both markers; a NaN confidence fails
// the comparison and counts as untracked too.
bool tracked(const body_msgs::SkeletonJoint& j)
{
  return j.confidence >= 0.5f && std::isfinite(j.position.x) && std::isfinite(j.position.y) &&
         std::isfinite(j.position.z);
}

class SkeletonMarkersNode
{
public:
  SkeletonMarkersNode()
  {
    pub_ = nh_.advertise<visualization_msgs::MarkerArray>("skeleton_markers", 5);
    // With a queue of one, a slow callback skips to the newest waiting message instead of working
    // through old ones.
    sub_ = nh_.subscribe("/skeletons", 1, &SkeletonMarkersNode::onSkeletons, this);
  }

private:
  void onSkeletons(const body_msgs::SkeletonsConstPtr& msg)
  {
    if (pub_.getNumSubscribers() == 0)
      return;
    visualization_msgs::Marker joints, bones;
    joints.header = bones.header = msg->header;
    joints.ns = bones.ns = "skeleton";
    // rviz identifies a marker by namespace and id, so these fixed ids make each message replace
    // the previous drawing rather than add to it.
    joints.id = 0;
    bones.id = 1;
    // A default quaternion is all zeros, which is no rotation; w = 1 makes it the identity.
    joints.pose.orientation.w = bones.pose.orientation.w = 1.0;
    joints.type = visualization_msgs::Marker::SPHERE_LIST;
    joints.scale.x = joints.scale.y = joints.scale.z = 0.05;
    joints.color.r = joints.color.g = joints.color.b = 0.9f;
    joints.color.a = 1.0f;
    bones.type = visualization_msgs::Marker::LINE_LIST;
    // A line list reads only scale.x, as the line width in metres.
    bones.scale.x = 0.012;
    bones.color.r = bones.color.g = bones.color.b = 0.75f;
    bones.color.a = 0.8f;
    if (!msg->skeletons.empty())
    {
      const body_msgs::Skeleton& s = msg->skeletons.front();
      for (const body_msgs::SkeletonJointField& joint : body_msgs::kSkeletonJointFields)
        if (tracked(s.*joint.member))
          joints.points.push_back((s.*joint.member).position);
      for (const auto& b : kBones)
        if (tracked(s.*b.first) && tracked(s.*b.second))
        {
          // A line list takes its points two by two, so both ends must be pushed together: head,
          // neck and torso tracked give two bones and four points.
          bones.points.push_back((s.*b.first).position);
          bones.points.push_back((s.*b.second).position);
        }
    }
    visualization_msgs::MarkerArray array;
    for (visualization_msgs::Marker* m : { &joints, &bones })
    {
      // Decided per marker: a single tracked joint still shows its sphere while the bones are
      // deleted. A marker with points keeps the default action, which adds or replaces.
      if (m->points.empty())
        m->action = visualization_msgs::Marker::DELETE;
      array.markers.push_back(*m);
    }
    pub_.publish(array);
  }

  ros::NodeHandle nh_;
  ros::Publisher pub_;
  ros::Subscriber sub_;
};

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "demo_skeleton_markers");
  SkeletonMarkersNode node;
  ros::spin();
  return 0;
}
