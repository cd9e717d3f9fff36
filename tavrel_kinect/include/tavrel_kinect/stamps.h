/*
 * Arithmetic on message stamps that no stamp can make overflow or throw.
 */
#ifndef TAVREL_KINECT_STAMPS_H
#define TAVREL_KINECT_STAMPS_H

#include <ros/time.h>

namespace tavrel_kinect
{

/**
 * Signed difference @p a - @p b of two stamps in seconds, as the middleware
 * forms it (whole seconds and nanoseconds each as signed 32-bit numbers,
 * normalised), but in 64-bit arithmetic, so that no pair of stamps overflows
 * or throws.
 */
double stampDifference(const ros::Time& a, const ros::Time& b);

}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_STAMPS_H
