// Bounding-volume collision between node trees: spheres and boxes placed by
// their nodes' transforms, sub-volume trees, the walks' skip rules, swept
// contact fractions, normals and the slide response.
#include <gtest/gtest.h>

#include "Collision/volume_collision.h"
#include "engine/node_kinds.h"
#include "engine/scene_root.h"
#include "engine/session.h"

namespace {

class VolumeCollisionTest : public ::testing::Test {
 protected:
  Session3d session{false};
  void SetUp() override { ASSERT_TRUE(SessionCreateRoot(&session)); }
  // A volume linked under the parent (the scene root when null) at x, y, z.
  CollisionNode* Volume(int32_t kind, float x, float y = 0, float z = 0, TreeNode* parent = nullptr) {
    auto* n = new CollisionNode(&session, kind);
    NodeLink(n, parent != nullptr ? parent : session.root);
    Move(n, x, y, z);
    return n;
  }
  CollisionNode* Sphere(float radius, float x, float y = 0, float z = 0, TreeNode* parent = nullptr) {
    CollisionNode* n = Volume(kVolumeSphere, x, y, z, parent);
    n->radius = radius;
    return n;
  }
  CollisionNode* Box(float hx, float hy, float hz, float x, float y = 0, float z = 0) {
    CollisionNode* n = Volume(kVolumeBox, x, y, z);
    n->halfAxes[0][0] = hx, n->halfAxes[1][1] = hy, n->halfAxes[2][2] = hz;
    return n;
  }
  static CollisionNode* Shape(int32_t kind, float radius, float x) {
    auto* s = new CollisionNode(nullptr, kind);
    s->radius = radius;
    s->centre[0] = x;
    return s;
  }
  static void Move(SceneNode* n, float x, float y, float z) {
    n->transform.position[0] = x, n->transform.position[1] = y, n->transform.position[2] = z;
    n->transform.dirty = 1;
  }
  int Intersect(SceneNode* a, SceneNode* b) {
    pairA = pairB = nullptr;
    return VolumeIntersectionTest(a, b, &pairA, &pairB);
  }
  int Sweep(SceneNode* a, SceneNode* b, KVector3 move, float margin = 0) {
    pairA = pairB = nullptr;
    fraction = 7;
    response = KVector3(9, 9, 9);
    return VolumeSweptCollision(a, b, move, &fraction, &response, margin, &pairA, &pairB);
  }
  CollisionNode *pairA = nullptr, *pairB = nullptr;
  float fraction = 0;
  KVector3 response;
};

TEST_F(VolumeCollisionTest, StaticPairsOfKinds) {
  struct Case {
    const char* name;
    int32_t kindB;
    float x;  // of B; A is a unit sphere (or a unit box) at the origin
    bool boxA;
    int answer;
  };
  const Case cases[] = {
      {"spheres touching", kVolumeSphere, 2.0f, false, 0},
      {"spheres overlapping", kVolumeSphere, 1.99f, false, 1},
      {"boxes touching", kVolumeBox, 2.0f, true, 1},
      {"boxes apart", kVolumeBox, 2.01f, true, 0},
      {"sphere and box touching", kVolumeBox, 2.0f, false, 1},
      {"sphere and box apart", kVolumeBox, 2.01f, false, 0},
      {"no kind meets anything", kVolumeNone, 50.0f, false, 1},
  };
  for (const Case& c : cases) {
    SessionReset(&session);
    SceneNode* a = c.boxA ? static_cast<SceneNode*>(Box(1, 1, 1, 0)) : Sphere(1, 0);
    CollisionNode* b = c.kindB == kVolumeBox ? Box(1, 1, 1, c.x) : Volume(c.kindB, c.x);
    b->radius = 1;
    EXPECT_EQ(Intersect(a, b), c.answer) << c.name;
    EXPECT_EQ(pairA, c.answer == 1 ? a : nullptr) << c.name;
    EXPECT_EQ(pairB, c.answer == 1 ? b : nullptr) << c.name;
  }
}

TEST_F(VolumeCollisionTest, SphereNearABoxCornerCountsThroughTheFaceAxes) {
  CollisionNode* box = Box(1, 1, 1, 0);
  // 0.57 from the corner, beyond the radius, yet inside every face slab
  // widened by it.
  CollisionNode* sphere = Sphere(0.5f, 1.4f, 1.4f);
  EXPECT_EQ(Intersect(box, sphere), 1);
  Move(sphere, 1.6f, 0, 0);
  EXPECT_EQ(Intersect(sphere, box), 0);
}

TEST_F(VolumeCollisionTest, PlacementsComeFromTheAncestors) {
  auto* shell = new ShellNode(&session);
  NodeLink(shell, session.root);
  Move(shell, 10, 0, 0);
  shell->transform.scale = 2;
  CollisionNode* inner = Sphere(1, 0, 0, 0, shell);  // at 10, radius 2
  CollisionNode* other = Sphere(1, 13, 0, 0);
  EXPECT_EQ(Intersect(shell, other), 0);
  EXPECT_FLOAT_EQ(inner->renderScale, 2);
  EXPECT_FLOAT_EQ(inner->renderMatrix.m[12], 10);
  Move(other, 12.9f, 0, 0);
  EXPECT_EQ(Intersect(shell, other), 1);
  EXPECT_EQ(pairA, inner);
  EXPECT_EQ(Intersect(inner, other), 1);  // from the node itself up
}

TEST_F(VolumeCollisionTest, WalksSkipTheOtherTreeAndTheSameNode) {
  CollisionNode* a = Sphere(1, 0);
  CollisionNode* nested = Sphere(1, 50, 0, 0, a);  // B inside A's tree
  CollisionNode* far = Sphere(1, 100, 0, 0, a);
  CollisionNode* b = Sphere(1, 50, 0, 0, nested);  // at 100 through nested
  // Without the skip, nested would first meet itself.
  EXPECT_EQ(Intersect(a, nested), 1);
  EXPECT_EQ(pairA, far);
  EXPECT_EQ(pairB, b);
  EXPECT_EQ(Intersect(a, b), 1);
  EXPECT_EQ(pairA, far);
  Move(far, 103, 0, 0);
  EXPECT_EQ(Intersect(a, nested), 0);
  EXPECT_EQ(Intersect(a, a), -1);
  EXPECT_EQ(Sweep(a, a, KVector3(1, 0, 0)), -1);
  EXPECT_FLOAT_EQ(fraction, 7);  // nothing written
}

TEST_F(VolumeCollisionTest, SubVolumesDecideOnceTheOuterVolumesMeet) {
  // A node of no kind holding a far and a near sphere, as scene files make.
  CollisionNode* holder = Volume(kVolumeNone, 0);
  holder->firstShape = Shape(kVolumeSphere, 1, -50);
  holder->secondShape = Shape(kVolumeSphere, 1, 0);
  CollisionNode* target = Sphere(1, 1.5f);
  EXPECT_EQ(Intersect(holder, target), 1);
  holder->secondShape->centre[0] = 50;
  EXPECT_EQ(Intersect(holder, target), 0);
  // An outer sphere apart stops the descent.
  CollisionNode* outer = Sphere(1, 10);
  outer->firstShape = Shape(kVolumeSphere, 1, -10);
  EXPECT_EQ(Intersect(outer, target), 0);
}

TEST_F(VolumeCollisionTest, SweptSpheres) {
  struct Case {
    const char* name;
    float bx;
    KVector3 move;
    int answer;
    float fraction;
  };
  const Case cases[] = {
      {"meets halfway", 4, KVector3(4, 0, 0), 1, 0.5f},
      {"touching and closing", 2, KVector3(1, 0, 0), 1, 0.0f},
      {"touching and leaving", 2, KVector3(-1, 0, 0), 0, 1.0f},
      {"no move", 4, KVector3(0, 0, 0), 0, 1.0f},
      {"too short", 4, KVector3(1.9f, 0, 0), 0, 1.0f},
      {"overlapping at the start", 1, KVector3(4, 0, 0), -1, -1.0f},
      {"passing beside", 4, KVector3(4, 2.5f, 0), 0, 1.0f},
  };
  for (const Case& c : cases) {
    SessionReset(&session);
    CollisionNode* a = Sphere(1, 0);
    CollisionNode* b = Sphere(1, c.bx);
    EXPECT_EQ(Sweep(a, b, c.move, 0.5f), c.answer) << c.name;
    EXPECT_FLOAT_EQ(fraction, c.fraction) << c.name;
    EXPECT_EQ(pairB, c.answer != 0 ? b : nullptr) << c.name;
    // Spheres give no normal, hence no response.
    EXPECT_FLOAT_EQ(response.x, c.answer == 1 ? 0 : 9) << c.name;
  }
}

TEST_F(VolumeCollisionTest, SweptBoxesTakeTheFirstAxisAndSlide) {
  CollisionNode* a = Box(2, 1, 1, 0);  // half-axis (2, 0, 0): not normalised
  CollisionNode* b = Box(1, 1, 1, 5);
  EXPECT_EQ(Sweep(a, b, KVector3(4, 1, 0), 0.1f), 1);
  EXPECT_FLOAT_EQ(fraction, 0.5f);
  // The normal (2, 0, 0): the rest of the move along it, 2, is taken back
  // and the margin 0.1 more.
  EXPECT_NEAR(response.x, -2.1f, 1e-5f);
  EXPECT_FLOAT_EQ(response.y, 0);
  // Moving away from the other side gives the margin the other way.
  Move(b, -5, 0, 0);
  EXPECT_EQ(Sweep(a, b, KVector3(-4, 0, 0), 0.1f), 1);
  EXPECT_NEAR(response.x, 2.1f, 1e-5f);
  // A sphere moving onto a box, and a box onto a sphere.
  CollisionNode* s = Sphere(1, 0, 10);
  CollisionNode* c = Box(1, 1, 1, 0, 14);
  EXPECT_EQ(Sweep(s, c, KVector3(0, 4, 0)), 1);
  EXPECT_FLOAT_EQ(fraction, 0.5f);
  EXPECT_NEAR(response.y, -2, 1e-5f);
  EXPECT_EQ(Sweep(c, s, KVector3(0, -4, 0)), 1);
  EXPECT_FLOAT_EQ(fraction, 0.5f);
  EXPECT_NEAR(response.y, 2, 1e-5f);
}

TEST_F(VolumeCollisionTest, SweptWalkKeepsTheEarliestContact) {
  CollisionNode* a = Sphere(1, 0);
  auto* group = new ShellNode(&session);
  NodeLink(group, session.root);
  Sphere(1, 6, 0, 0, group);
  CollisionNode* early = Sphere(1, 4, 0, 0, group);
  Sphere(1, 5, 0, 0, group);
  EXPECT_EQ(Sweep(a, group, KVector3(8, 0, 0)), 1);
  EXPECT_FLOAT_EQ(fraction, 0.25f);
  EXPECT_EQ(pairB, early);
  // Sub-volumes of both: the move shortens with each contact found.
  CollisionNode* holder = Volume(kVolumeNone, 20);
  holder->firstShape = Shape(kVolumeSphere, 1, 6);
  holder->secondShape = Shape(kVolumeSphere, 1, 4);
  CollisionNode* mover = Sphere(1, 20);
  mover->transform.dirty = 1;
  EXPECT_EQ(Sweep(mover, holder, KVector3(8, 0, 0)), 1);
  EXPECT_FLOAT_EQ(fraction, 0.25f);
  EXPECT_EQ(pairA, mover);
  EXPECT_EQ(pairB, holder);
}

}  // namespace
