// The ray and triangle test of picking: one-sided, edges included, hits
// behind the origin left to the caller.
#include <gtest/gtest.h>

#include "engine/picking.h"

namespace {

TEST(PickingTest, RayHitsTriangles) {
  // Counter-clockwise seen from +Z, the side the rays come from.
  const KVector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
  struct Row {
    KVector3 origin, direction;
    bool hit;
    float t;
  };
  const std::vector<Row> rows = {
      {{0.25f, 0.25f, 5}, {0, 0, -1}, true, 5},     // in front
      {{0.25f, 0.25f, -5}, {0, 0, 1}, false, 0},    // the back side
      {{0.75f, 0.75f, 5}, {0, 0, -1}, false, 0},    // beside it
      {{0.5f, 0.5f, 5}, {0, 0, -1}, true, 5},       // on its long edge
      {{0.25f, 0.25f, -3}, {0, 0, 1}, false, 0},    // behind, facing away
      {{0.25f, 0.25f, -3}, {0, 0, -1}, true, -3},   // behind the origin: t < 0
      {{0.25f, 0.25f, 5}, {0, 0, -2}, true, 2.5f},  // t in units of the direction
  };
  for (const Row& r : rows) {
    float t = 0, bu = 0, bv = 0;
    EXPECT_EQ(RayHitTriangle(r.origin, r.direction, p0, p1, p2, &t, &bu, &bv), r.hit) << r.origin.z << " " << r.t;
    if (r.hit) {
      EXPECT_FLOAT_EQ(t, r.t);
    }
  }
  float t, bu, bv;
  ASSERT_TRUE(RayHitTriangle({0.25f, 0.5f, 1}, {0, 0, -1}, p0, p1, p2, &t, &bu, &bv));
  EXPECT_FLOAT_EQ(bu, 0.25f);
  EXPECT_FLOAT_EQ(bv, 0.5f);
}

}  // namespace
