// The animation node: key insertion in time order with its running first
// and last times, sampling at one time and blended at two, the flags, the
// times refused and the tracks without keys.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/animation.h"
#include "engine/session.h"

namespace {

// The rotation of angles (degrees) turned Y, X, Z.
KQuat Turn(float x, float y, float z) {
  return RotationMatrixYXZ(KVector3(x * kDegreesToRadians, y * kDegreesToRadians, z * kDegreesToRadians)).GetQuat();
}

class AnimationTest : public ::testing::Test {
 protected:
  Session3d session{false};
  AnimNode anim{&session};
  NodeTransform target;
  void SetUp() override {
    anim.length = 100;
    target.dirty = 0;
  }
  KVector3 Position() const { return KVector3(target.position[0], target.position[1], target.position[2]); }
};

TEST_F(AnimationTest, KeysInTimeOrderAndTheirTimes) {
  EXPECT_EQ(anim.type, kTypeAnim);
  EXPECT_EQ(anim.firstPositionTime, 100000000);
  for (int32_t t : {30, 10, 20, -5}) EXPECT_TRUE(AnimAddPositionKey(&anim, t, KVector3(static_cast<float>(t), 0, 0)));
  EXPECT_FALSE(AnimAddPositionKey(&anim, 20, KVector3(99, 0, 0)));
  ASSERT_EQ(anim.positionKeys.size(), 4u);
  const int32_t times[] = {-5, 10, 20, 30};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(anim.positionKeys[i].time, times[i]);
  EXPECT_EQ(anim.positionKeys[2].position.x, 20);  // the first value stays
  EXPECT_EQ(anim.firstPositionTime, -5);
  EXPECT_EQ(anim.lastPositionTime, 30);
  EXPECT_EQ(anim.firstRotationTime, 100000000);  // the tracks keep their own times
  EXPECT_TRUE(AnimAddRotationKey(&anim, 7, Turn(0, 0, 0)));
  EXPECT_FALSE(AnimAddRotationKey(&anim, 7, Turn(0, 90, 0)));
  EXPECT_EQ(anim.firstRotationTime, 7);
  EXPECT_EQ(anim.lastRotationTime, 7);
}

TEST_F(AnimationTest, PositionsAtTimes) {
  AnimAddPositionKey(&anim, 10, KVector3(10, 20, 30));
  AnimAddPositionKey(&anim, 0, KVector3(0, 0, 0));
  AnimAddPositionKey(&anim, 40, KVector3(-10, 0, 0));
  struct Case {
    float t;
    KVector3 expected;
  };
  const Case cases[] = {
      {5, {5, 10, 15}},
      {10, {10, 20, 30}},
      {0, {0, 0, 0}},
      {25, {0, 10, 15}},
      {40, {-10, 0, 0}},
      {100, {-10, 0, 0}},  // after the last key, within the length
      {0.25f, {0.25f, 0.5f, 0.75f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    ASSERT_TRUE(AnimSample(&anim, &target, c.t, -1));
    EXPECT_FLOAT_EQ(target.position[0], c.expected.x);
    EXPECT_FLOAT_EQ(target.position[1], c.expected.y);
    EXPECT_FLOAT_EQ(target.position[2], c.expected.z);
    EXPECT_EQ(target.dirty, 1);
  }
}

TEST_F(AnimationTest, TimesRefusedAndTracksWithoutKeys) {
  AnimAddPositionKey(&anim, 0, KVector3(1, 2, 3));  // one key: its value at every time
  AnimAddPositionKey(&anim, 200, KVector3(9, 9, 9));
  anim.length = 0;
  target.position[0] = 7;
  for (float t : {-1.0f, 0.5f, 150.0f, NAN}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(AnimSample(&anim, &target, t, -1));
    EXPECT_FALSE(AnimSampleBlend(&anim, &target, 0, t, 0.5f, -1));
    EXPECT_EQ(target.position[0], 7);
    EXPECT_EQ(target.dirty, 0);
  }
  EXPECT_FALSE(AnimSample(&anim, nullptr, 0, -1));
  EXPECT_TRUE(AnimSample(&anim, &target, 0, -1));
  EXPECT_EQ(Position().z, 3);
  // Without rotation keys the angles stay; flags 0 write nothing.
  target.angles[1] = 45;
  target.dirty = 0;
  anim.length = 300;
  EXPECT_TRUE(AnimSample(&anim, &target, 100, 0));
  EXPECT_EQ(target.dirty, 0);
  EXPECT_TRUE(AnimSample(&anim, &target, 100, kAnimAngles));
  EXPECT_EQ(target.dirty, 0);
  EXPECT_EQ(target.angles[1], 45);
}

TEST_F(AnimationTest, RotationsAndFlags) {
  AnimAddRotationKey(&anim, 0, Turn(0, 0, 0));
  AnimAddRotationKey(&anim, 10, Turn(0, 90, 0));
  AnimAddPositionKey(&anim, 0, KVector3(4, 5, 6));
  target.position[0] = -1;
  ASSERT_TRUE(AnimSample(&anim, &target, 5, kAnimAngles));
  EXPECT_NEAR(target.angles[1], 45, 1e-3);
  EXPECT_NEAR(target.angles[0], 0, 1e-3);
  EXPECT_EQ(target.position[0], -1);
  target.angles[1] = 0;
  ASSERT_TRUE(AnimSample(&anim, &target, 10, kAnimPosition));
  EXPECT_EQ(target.angles[1], 0);
  EXPECT_EQ(target.position[0], 4);
  EXPECT_EQ(target.scale, 1.0f);
}

TEST_F(AnimationTest, NegativeKeyTimes) {
  // Every key negative: the last time stays 0, and each accepted time
  // gives the last key.
  AnimAddPositionKey(&anim, -20, KVector3(1, 0, 0));
  AnimAddPositionKey(&anim, -10, KVector3(2, 0, 0));
  EXPECT_EQ(anim.lastPositionTime, 0);
  for (float t : {0.0f, 50.0f}) {
    ASSERT_TRUE(AnimSample(&anim, &target, t, -1));
    EXPECT_EQ(target.position[0], 2);
  }
}

TEST_F(AnimationTest, BlendsOfTwoTimes) {
  AnimAddPositionKey(&anim, 0, KVector3(0, 0, 0));
  AnimAddPositionKey(&anim, 100, KVector3(100, 0, 0));
  AnimAddRotationKey(&anim, 0, Turn(0, 0, 0));
  AnimAddRotationKey(&anim, 100, Turn(0, 80, 0));
  struct Case {
    float blend, x, yaw;
  };
  // Samples 20 and 60: below 0 exactly the first, above 1 the second.
  const Case cases[] = {{-0.5f, 20, 16}, {0, 20, 16}, {0.25f, 30, 24}, {1, 60, 48}, {1.5f, 60, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blend);
    ASSERT_TRUE(AnimSampleBlend(&anim, &target, 20, 60, c.blend, -1));
    EXPECT_FLOAT_EQ(target.position[0], c.x);
    EXPECT_NEAR(target.angles[1], c.yaw, 1e-3);
  }
}

}  // namespace
