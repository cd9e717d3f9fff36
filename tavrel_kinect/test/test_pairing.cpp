/*
 * Holds one test, which passes once the detector's header compiles here.
 */
#include <gtest/gtest.h>
#include "tavrel_kinect/hand_detector.h"
TEST(Pairing, Builds) { SUCCEED(); }
