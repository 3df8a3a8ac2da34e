// The exact collision model and its tests on hand-made triangle sets whose
// answers are known: box trees, triangle pairs touching, crossing, parallel
// and degenerate, placements, first-contact mode and swept contact times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Collision/exact_collide.h"
#include "Collision/exact_model.h"

namespace {

// Builds collision models from a few triangles whose contacts can be worked out on paper, then
// compares box trees, contact pairs and contact times with those answers. A model goes through
// start, adding and build before it can be collided, and each triangle carries its index as id, so
// that contacts can be named by pairs of ids. The collision calls return a status and leave their
// findings in one shared result object, which the next successful call overwrites. The results
// must therefore be read between calls.
struct Tri {
  float p[3][3];
};
using Triangles = std::vector<Tri>;

// Owns an ExactModel for one scope: the constructor runs the whole sequence and the destructor
// frees the storage. Copying is deleted because two copies would free the same storage twice. With
// build false the triangles are added but no boxes are made, which gives the collision calls a
// model to refuse.
class Model {
 public:
  explicit Model(const Triangles& triangles, bool build = true) {
    ExactModelInit(&model);
    EXPECT_EQ(ExactModelStart(&model), ExactOk);
    for (size_t i = 0; i < triangles.size(); i++)
      EXPECT_EQ(ExactModelAddTriangle(&model, triangles[i].p[0], triangles[i].p[1], triangles[i].p[2],
                                      static_cast<int32_t>(i)),
                ExactOk);
    if (build) {
      EXPECT_EQ(ExactModelBuild(&model), ExactOk);
    }
  }
  ~Model() { ExactModelFree(&model); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  ExactModel model;
};

// Takes the triangle by value, so the caller's own, often kUnit, stays unchanged.
Tri Shifted(Tri t, float dx, float dy, float dz) {
  for (auto& p : t.p) p[0] += dx, p[1] += dy, p[2] += dz;
  return t;
}

const Tri kUnit = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};  // in the plane z = 0

// An unturned placement: identity rotation, the given position and a uniform scale.
ExactPlacement At(float x, float y, float z, float scale = 1) {
  return ExactPlacement{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {x, y, z}, scale};
}

// Copies the id pairs out of the shared results in the order they were found; callers that don't
// depend on that order sort the copy.
std::vector<std::pair<int32_t, int32_t>> Contacts() {
  std::vector<std::pair<int32_t, int32_t>> out;
  const ExactCollisionResults& r = ExactResults();
  for (int32_t i = 0; i < r.contactCount; i++) out.emplace_back(r.contacts[i].id1, r.contacts[i].id2);
  return out;
}

// The model-space frame of every box, composed down the tree, holds every
// triangle of its subtree.
void ExpectBoxesHold(const ExactBox* b, const float parentR[9], const float parentC[3], std::vector<int32_t>* ids) {
  // A box stores its rotation and centre relative to its parent. The rotation is therefore
  // multiplied onto the parent's, and the centre is turned by the parent's rotation before the
  // parent's centre is added.
  float R[9], C[3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      R[3 * i + j] = parentR[3 * i] * b->rotation[j] + parentR[3 * i + 1] * b->rotation[3 + j] +
                     parentR[3 * i + 2] * b->rotation[6 + j];
  for (int i = 0; i < 3; i++)
    C[i] = parentC[i] + parentR[3 * i] * b->centre[0] + parentR[3 * i + 1] * b->centre[1] +
           parentR[3 * i + 2] * b->centre[2];
  std::vector<const ExactTriangle*> under;
  // An explicit stack gathers all the leaves below this box. The two children lie side by side in
  // the array, so the second is the first plus one.
  std::vector<const ExactBox*> pending{b};
  while (!pending.empty()) {
    const ExactBox* x = pending.back();
    pending.pop_back();
    if (x->IsLeaf()) {
      under.push_back(x->Triangle());
    } else {
      pending.push_back(x->FirstChild());
      pending.push_back(x->FirstChild() + 1);
    }
  }
  for (const ExactTriangle* t : under)
    for (const float* p : {t->p1, t->p2, t->p3})
      for (int axis = 0; axis < 3; axis++) {
        float d = 0;
        // The columns of R are the box's axes, so this is the distance of the corner from the
        // centre measured along one axis.
        for (int i = 0; i < 3; i++) d += R[3 * i + axis] * (p[i] - C[i]);
        // The small allowance takes up the float rounding gathered while composing frames down the
        // tree.
        EXPECT_LE(std::fabs(d), b->halfSizes[axis] + 1e-4f) << "triangle " << t->id << " axis " << axis;
      }
  if (b->IsLeaf()) {
    ids->push_back(b->Triangle()->id);
    return;
  }
  ExpectBoxesHold(b->FirstChild(), R, C, ids);
  // The first child is finished before the second, so the ids come out in the tree's left-to-right
  // leaf order.
  ExpectBoxesHold(b->FirstChild() + 1, R, C, ids);
}

// Starts the check at the root with an identity parent frame, since the root's box is given
// directly in model space. Returns the leaf ids so that the caller can also check that no triangle
// is lost or doubled.
std::vector<int32_t> CheckTree(const ExactModel& m) {
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, O[3] = {0, 0, 0};
  std::vector<int32_t> ids;
  ExpectBoxesHold(&m.boxes[0], I, O, &ids);
  return ids;
}

TEST(ExactModelTest, OneTriangleIsALeafRootFittedFlat) {
  Model one({Shifted(kUnit, 2, 3, 4)});
  EXPECT_EQ(one.model.buildState, kExactBuilt);
  // Two boxes are counted for one triangle although the root alone is used; four triangles
  // likewise give 8, of which the tree uses 7.
  EXPECT_EQ(one.model.boxCount, 2);
  const ExactBox& root = one.model.boxes[0];
  ASSERT_TRUE(root.IsLeaf());
  EXPECT_EQ(root.Triangle()->id, 0);
  // The longest edge (the hypotenuse) first, the normal last with no extent.
  EXPECT_NEAR(root.halfSizes[0], std::sqrt(2.0f) / 2, 1e-6f);
  EXPECT_NEAR(root.halfSizes[2], 0, 1e-6f);
  // Entry 8 is the z part of the third axis. The normal may point either way, so the sign is
  // ignored.
  EXPECT_NEAR(std::fabs(root.rotation[8]), 1, 1e-6f);
  CheckTree(one.model);
}

TEST(ExactModelTest, SplitsTwoPerChildAndHalvesWhenCentroidsCoincide) {
  // Equal triangles: every centroid projects to the mean.
  Model two({kUnit, kUnit});
  // With all centroids on the mean, comparing with the mean would put them all on one side; the
  // set must still be split, or the tree would never reach single triangles.
  ASSERT_FALSE(two.model.boxes[0].IsLeaf());
  EXPECT_EQ(CheckTree(two.model), (std::vector<int32_t>{0, 1}));
  Model four({kUnit, kUnit, kUnit, kUnit});
  EXPECT_EQ(four.model.boxCount, 8);
  // Root, its pair, then the first child's pair before the second's.
  const ExactBox* b = four.model.boxes;
  EXPECT_EQ(b[0].FirstChild(), &b[1]);
  EXPECT_EQ(b[1].FirstChild(), &b[3]);
  EXPECT_EQ(b[2].FirstChild(), &b[5]);
  // Boxes 3 to 6 are the leaves, and they keep the triangles in the order they were added, 0 to 3.
  for (int i = 3; i < 7; i++) {
    ASSERT_TRUE(b[i].IsLeaf());
    EXPECT_EQ(b[i].Triangle()->id, i - 3);
  }
}

TEST(ExactModelTest, BoxesHoldTheirTrianglesOnAnIrregularMesh) {
  Triangles mesh;
  for (int i = 0; i < 40; i++) {
    const float a = 0.37f * static_cast<float>(i), r = 1.0f + 0.1f * static_cast<float>(i % 7);
    Tri t = {{{r * std::cos(a), r * std::sin(a), 0.2f * static_cast<float>(i)},
              {r * std::cos(a + 0.5f), 0.3f * r * std::sin(a + 0.5f), 0.1f * static_cast<float>(i % 5)},
              {0.5f, static_cast<float>(i % 3), -1.0f}}};
    mesh.push_back(t);
  }
  Model m(mesh);
  std::vector<int32_t> ids = CheckTree(m.model);
  // The splits reorder the triangles. After sorting, 40 ids equal to 0 to 39 mean that each
  // triangle sits in exactly one leaf.
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(ids.size(), 40u);
  for (int32_t i = 0; i < 40; i++) EXPECT_EQ(ids[static_cast<size_t>(i)], i);
}

TEST(ExactModelTest, ZeroAreaTrianglesBuildWithOneWarning) {
  const Tri segment = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  const Tri point = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
  // Capture begins before the model is made because the constructor does the build, and with it
  // the warning.
  testing::internal::CaptureStderr();
  Model m({segment, point, Shifted(segment, 0, 0, 3)});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "----\nWarning!  Some triangles have zero area!\n----\n");
  EXPECT_EQ(m.model.buildState, kExactBuilt);
  CheckTree(m.model);
}

TEST(ExactModelTest, StatusesOfTheSequence) {
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
  ExactModel m;
  ExactModelInit(&m);
  EXPECT_EQ(ExactModelBuild(&m), ExactModelEmpty);
  EXPECT_EQ(ExactModelAddTriangle(&m, a, b, c, 7), ExactOk);  // a fresh model accepts triangles
  EXPECT_EQ(ExactModelStart(&m), ExactOk);
  // Starting discards the triangle added before it.
  EXPECT_EQ(m.triangleCount, 0);
  EXPECT_EQ(ExactModelStart(&m), ExactOutOfSequence);
  EXPECT_EQ(m.buildState, kExactBuilding);
  EXPECT_EQ(ExactModelBuild(&m), ExactModelEmpty);
  // A build that fails for want of triangles leaves the model open, so the adds that follow are
  // still accepted.
  EXPECT_EQ(m.buildState, kExactBuilding);
  for (int i = 0; i < 3; i++) EXPECT_EQ(ExactModelAddTriangle(&m, a, b, c, i), ExactOk);
  EXPECT_EQ(m.triangleCapacity, 4);
  EXPECT_EQ(ExactModelBuild(&m), ExactOk);
  EXPECT_EQ(ExactModelAddTriangle(&m, a, b, c, 9), ExactOutOfSequence);
  // The refused triangle was not stored.
  EXPECT_EQ(m.triangleCount, 3);
  EXPECT_EQ(ExactModelStart(&m), ExactOk);  // a built model starts afresh
  EXPECT_EQ(m.boxes, nullptr);
  EXPECT_EQ(m.triangleCount, 0);
  ExactModelFree(&m);
}

TEST(ExactCollideTest, TrianglePairs) {
  struct Case {
    const char* name;
    Tri q;
    bool intersect;
  };
  const Case cases[] = {
      {"crossing", {{{0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, {2, 2, 0}}}, true},
      {"touching at a vertex", {{{1, 0, 0}, {2, 0, 1}, {2, 1, 1}}}, true},
      {"vertex on the face", {{{0.25f, 0.25f, 0}, {0.25f, 0.25f, 1}, {1, 1, 1}}}, true},
      {"sharing an edge", {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, true},
      {"just off the vertex", {{{1.001f, 0, 0}, {2, 0, 1}, {2, 1, 1}}}, false},
      {"parallel plane", {{{0, 0, 0.01f}, {1, 0, 0.01f}, {0, 1, 0.01f}}}, false},
      {"coplanar overlapping", {{{0.1f, 0.1f, 0}, {2, 0.1f, 0}, {0.1f, 2, 0}}}, true},
      {"coplanar apart", {{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}}, false},
      {"segment piercing", {{{0.2f, 0.2f, -1}, {0.2f, 0.2f, 0}, {0.2f, 0.2f, 1}}}, true},
      {"segment beside", {{{2, 2, -1}, {2, 2, 0}, {2, 2, 1}}}, false},
      {"point on the face", {{{0.3f, 0.3f, 0}, {0.3f, 0.3f, 0}, {0.3f, 0.3f, 0}}}, true},
      {"point above", {{{0.3f, 0.3f, 0.5f}, {0.3f, 0.3f, 0.5f}, {0.3f, 0.3f, 0.5f}}}, false},
  };
  for (const Case& c : cases) {
    // Each pair is tested in both orders, since the answer must not depend on which triangle comes
    // first.
    EXPECT_EQ(TrianglesIntersect(kUnit.p[0], kUnit.p[1], kUnit.p[2], c.q.p[0], c.q.p[1], c.q.p[2]), c.intersect)
        << c.name;
    EXPECT_EQ(TrianglesIntersect(c.q.p[0], c.q.p[1], c.q.p[2], kUnit.p[0], kUnit.p[1], kUnit.p[2]), c.intersect)
        << c.name << " swapped";
  }
}

TEST(ExactCollideTest, ModelsAtTheirPlacements) {
  Model a({kUnit, Shifted(kUnit, 5, 0, 0)});
  // Itself at the same placement: each triangle with itself only.
  EXPECT_EQ(ExactCollide(At(0, 0, 0), &a.model, At(0, 0, 0), &a.model, 0), ExactOk);
  // The order of the pairs depends on the walk through the trees, so they are sorted before
  // comparing.
  auto pairs = Contacts();
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}}));
  // Moved by 5 along x: the first model's second triangle meets the other's first.
  EXPECT_EQ(ExactCollide(At(0, 0, 0), &a.model, At(5, 0, 0), &a.model, 0), ExactOk);
  EXPECT_EQ(Contacts(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
  // Exactly touching planes still count; a hair apart not.
  EXPECT_EQ(ExactCollide(At(0, 0, 0), &a.model, At(0, 0, 1e-3f), &a.model, 0), ExactOk);
  EXPECT_EQ(ExactResults().contactCount, 0);
  // Scaled by 2 and turned 90 degrees about y: the unit triangle stands in
  // the plane x = 0.5, crossing the other model's first triangle.
  Model b({kUnit});
  // Scale and turn come before the position: the corner (1, 0, 0) turns to (0, 0, -1), doubles to
  // (0, 0, -2) and lands at (0.5, 0, -1). The triangle so spans z from -1 to 1 and crosses z = 0.
  const ExactPlacement turned{{0, 0, 1, 0, 1, 0, -1, 0, 0}, {0.5f, 0, 1}, 2};
  EXPECT_EQ(ExactCollide(turned, &b.model, At(0, 0, 0), &a.model, 0), ExactOk);
  EXPECT_EQ(Contacts(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  const ExactPlacement away{{0, 0, 1, 0, 1, 0, -1, 0, 0}, {0.5f, 0, 3}, 2};  // z from 1 to 3
  EXPECT_EQ(ExactCollide(away, &b.model, At(0, 0, 0), &a.model, 0), ExactOk);
  EXPECT_EQ(ExactResults().contactCount, 0);
}

TEST(ExactCollideTest, FirstContactOnlyGrowingListAndUnbuiltModels) {
  Triangles stack;
  // The copies lie at z from 0 to 0.24, all within the needle's reach of -1 to 1, so full mode
  // finds 25 contacts.
  for (int i = 0; i < 25; i++) stack.push_back(Shifted(kUnit, 0, 0, 0.01f * static_cast<float>(i)));
  Model many(stack);
  const Tri needle = {{{0.1f, 0.1f, -1}, {0.1f, 0.1f, 1}, {0.2f, 0.1f, 1}}};
  Model pin({needle});
  EXPECT_EQ(ExactCollide(At(0, 0, 0), &many.model, At(0, 0, 0), &pin.model, 0), ExactOk);
  EXPECT_EQ(ExactResults().contactCount, 25);
  EXPECT_EQ(ExactResults().contactCapacity, 40);
  EXPECT_EQ(ExactCollide(At(0, 0, 0), &many.model, At(0, 0, 0), &pin.model, kExactFirstContact), ExactOk);
  EXPECT_EQ(ExactResults().contactCount, 1);
  Model unbuilt({kUnit}, false);
  EXPECT_EQ(ExactCollide(At(0, 0, 0), &unbuilt.model, At(0, 0, 0), &pin.model, 0), ExactModelUnbuilt);
  // The count is still that of the first-contact call: a refused call returns before it clears the
  // results.
  EXPECT_EQ(ExactResults().contactCount, 1);  // untouched
  const float none[3] = {0, 0, 0};
  EXPECT_EQ(ExactSweptCollide(At(0, 0, 0), none, &pin.model, At(0, 0, 0), none, &unbuilt.model, 0), ExactModelUnbuilt);
}

TEST(ExactSweptTest, ContactTimesStatesAndPairs) {
  const float still[3] = {0, 0, 0};
  struct Case {
    const char* name;
    Tri q;
    float move[3];  // of the second model
    int state;
    float time;
    int32_t pair;  // -1: no pair set
  };
  // The first triangle lifted, and a vertical one through its plane beyond
  // its long edge, reached through an in-plane axis only.
  const Tri above = Shifted(kUnit, 0, 0, 2);
  // At x = 0.9 the long edge of the unit triangle lies at y = 0.1, and this triangle begins at y =
  // 0.2, leaving a gap of 0.1.
  const Tri beyond = {{{0.9f, 0.2f, -1}, {0.9f, 0.2f, 1}, {0.9f, 1, 0}}};
  const Case cases[] = {
      {"face meets face halfway", above, {0, 0, -4}, 1, 0.5f, 0},
      {"meets at the end", above, {0, 0, -2}, 1, 1.0f, -1},
      {"stops short", above, {0, 0, -1.9f}, 0, 1.0f, -1},
      {"moves away", above, {0, 0, 4}, 0, 1.0f, -1},
      {"no move", above, {0, 0, 0}, 0, 1.0f, -1},
      {"in contact at the start", kUnit, {0, 0, -4}, -1, 1.0f, -1},
      {"in-plane axis only", beyond, {0, -0.4f, 0}, 1, 1.0f, -1},
      {"in-plane axis, moving past", beyond, {0, 0.4f, 0}, 0, 1.0f, -1},
  };
  Model a({kUnit});
  for (const Case& c : cases) {
    Model b({c.q});
    EXPECT_EQ(ExactSweptCollide(At(0, 0, 0), still, &a.model, At(0, 0, 0), c.move, &b.model, 0), ExactOk) << c.name;
    // This reference is read again after the reversed call below, and then shows that call's
    // results because both calls write the same object.
    const ExactCollisionResults& r = ExactResults();
    // The state is -1 for contact at the start, 1 for contact first met during the move and 0 for
    // none.
    EXPECT_EQ(r.sweptState, c.state) << c.name;
    EXPECT_FLOAT_EQ(r.earliestTime, c.time) << c.name;
    // From height 2 a move of -4 meets the face at 2 / 4 = 0.5 and records the pair. A move of -2
    // meets it at 1.0: this counts as a contact, but the pair stays at -1.
    EXPECT_EQ(r.earliestPair[0], c.pair) << c.name;
    EXPECT_EQ(r.contactCount, c.state == 0 ? 0 : 1) << c.name;
    // The same move given to the first model in the other direction.
    const float back[3] = {-c.move[0], -c.move[1], -c.move[2]};
    // Only the relative movement matters, so moving the first model by the opposite amount must
    // give the same state and time.
    EXPECT_EQ(ExactSweptCollide(At(0, 0, 0), back, &a.model, At(0, 0, 0), still, &b.model, 0), ExactOk) << c.name;
    EXPECT_EQ(r.sweptState, c.state) << c.name << " reversed";
    EXPECT_FLOAT_EQ(r.earliestTime, c.time) << c.name << " reversed";
  }
}

TEST(ExactSweptTest, EqualMovesAndAStartContactThatStays) {
  const float down[3] = {0, 0, -4};
  Model a({kUnit});
  Model b({kUnit, Shifted(kUnit, 0, 0, 2)});
  // Both models moving alike: as the static test at the start.
  EXPECT_EQ(ExactSweptCollide(At(0, 0, 0), down, &a.model, At(0, 0, 0), down, &b.model, 0), ExactOk);
  EXPECT_EQ(ExactResults().sweptState, -1);
  EXPECT_FLOAT_EQ(ExactResults().earliestTime, 1.0f);
  EXPECT_EQ(Contacts(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  // The second model falling: one pair at the start, one during the move.
  const float still[3] = {0, 0, 0};
  EXPECT_EQ(ExactSweptCollide(At(0, 0, 0), still, &a.model, At(0, 0, 0), down, &b.model, 0), ExactOk);
  // The contact at the start decides the state, even though another pair is met later.
  EXPECT_EQ(ExactResults().sweptState, -1);
  // The time comes from the upper triangle, which falls 2 of its 4 units before touching; its id 1
  // is the second entry of the pair.
  EXPECT_FLOAT_EQ(ExactResults().earliestTime, 0.5f);
  EXPECT_EQ(ExactResults().earliestPair[1], 1);
  EXPECT_EQ(ExactResults().contactCount, 2);
}

}  // namespace
