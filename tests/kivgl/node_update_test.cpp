// The per-frame update of a subtree: ranges, level of detail, the camera's
// children, camera-space vertices, bounding boxes, per-frame normals and
// frustum culling.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera.h"
#include "engine/mesh.h"
#include "engine/node_update.h"
#include "engine/scene_root.h"
#include "engine/session.h"

namespace {

// Drives the engine's scene update directly, without natives or handles, on trees built in memory.
// Update collects the render lists under a top node and then computes matrices, ranges and
// displayed topologies. The mesh tests go on to transform vertices, then cull or refresh, because
// those steps read what the update has left on the nodes. With no camera passed, the origin is the
// viewpoint and a node's position is its offset from the eye.
class NodeUpdateTest : public ::testing::Test {
 protected:
  Session3d session{false};
  void SetUp() override { ASSERT_TRUE(SessionCreateRoot(&session)); }
  template <class T>
  T* Add(TreeNode* parent, float x, float y, float z) {
    auto* n = new T(&session);
    NodeLink(n, parent);
    n->transform.position[0] = x, n->transform.position[1] = y, n->transform.position[2] = z;
    // The position is written straight into the transform, so the node must be marked dirty for
    // the update to see it.
    n->transform.dirty = 1;
    return n;
  }
  Topology* Triangle(float z) {
    auto* t = new Topology(&session);
    PtrListAppend(&session.topologies, t);
    for (float x : {-1.0f, 1.0f, 0.0f}) {
      TopologyVertex v;
      // The corners are (-1, -1), (1, -1) and the apex (0, 1), all at depth z. Tests rely on this
      // order: index 0 is the left corner and index 2 the apex.
      v.position = KVector3(x, x == 0 ? 1.0f : -1.0f, z);
      t->vertices.push_back(v);
      t->vertexCount++;
    }
    // The box is computed from the vertices, so it has to follow the loop.
    TopologyBoundingBox(t);
    return t;
  }
  void Update(SceneNode* top) {
    SceneCollectRenderLists(session.root, top);
    SceneUpdateNodeMatrix(session.root, nullptr, top, KMatrix(), 1.0f, true);
  }
};

TEST_F(NodeUpdateTest, RangesAndLevelsOfDetail) {
  auto* top = Add<ShellNode>(session.root, 0, 0, 0);
  struct Case {
    float distance;  // along x: d2 is its square
    float nearRange, farRange;
    bool inRange;
  };
  // Ranges are compared with the squared distance and both ends count as inside: 3 gives 9 and 10
  // gives 100, both in range, while 11 gives 121 and 2 gives 4, both out. A negative far range
  // sets no limit.
  const Case cases[] = {
      {3, 9, 100, true}, {10, 9, 100, true}, {11, 9, 100, false}, {2, 9, 100, false}, {1000, 0, -10, true}};
  for (const Case& c : cases) {
    auto* n = Add<ShellNode>(top, c.distance, 0, 0);
    n->nearRange = c.nearRange;
    n->farRange = c.farRange;
    // The child keeps its default range, so when it is out of range the reason is its parent.
    auto* child = Add<ShellNode>(n, 0, 0, 0);
    Update(top);
    EXPECT_EQ(n->inRange, c.inRange) << c.distance;
    EXPECT_EQ(child->inRange, c.inRange) << "a child follows its parent";
  }
  Topology* a = Triangle(0);
  Topology* b = Triangle(0);
  struct Lod {
    float d2;
    Topology* shown;
  };
  // Unlike ranges, a level's limit is exclusive: 25 no longer shows b, whose limit is 25, and 100
  // shows nothing.
  const Lod lods[] = {{10, b}, {25, a}, {50, a}, {100, nullptr}};
  for (const Lod& l : lods) {
    auto* mesh = Add<MeshNode>(top, std::sqrt(l.d2), 0, 0);
    mesh->lodMode = 1;
    // The nearer level is added first on purpose. The choice must not depend on the order of
    // adding.
    MeshAddLodTopology(mesh, b, 25);
    MeshAddLodTopology(mesh, a, 100);
    Update(top);
    EXPECT_EQ(mesh->displayedTopology, l.shown) << l.d2;
  }
}

TEST_F(NodeUpdateTest, CameraChildrenKeepTheirLocalMatrix) {
  auto* top = Add<ShellNode>(session.root, 5, 0, 0);
  auto* cam = Add<CameraNode>(top, 1, 2, 3);
  cam->transform.scale = 4;
  // With the camera's matrix inherited, this node would land at x 6 with scale 4. Below the active
  // camera it keeps its own offset and scale 1, while the camera itself still adds its parent's 5
  // to its own 1.
  auto* held = Add<ShellNode>(cam, 0, 0, -2);
  SceneCollectRenderLists(session.root, top);
  SceneUpdateNodeMatrix(session.root, cam, top, KMatrix(), 1.0f, true);
  EXPECT_FLOAT_EQ(held->renderPosition[0], 0);
  EXPECT_FLOAT_EQ(held->renderPosition[2], -2);
  EXPECT_FLOAT_EQ(held->renderScale, 1);
  EXPECT_FLOAT_EQ(cam->renderPosition[0], 6);
}

TEST_F(NodeUpdateTest, DeepTreesIterate) {
  SceneNode* n = Add<ShellNode>(session.root, 0, 0, 0);
  SceneNode* top = n;
  // A walk that recursed per level would need 100000 stack frames. The steps add up to -10, and
  // the tolerance leaves room for rounding in the long float sum.
  for (int i = 0; i < 100000; i++) n = Add<ShellNode>(n, 0.0f, 0.0f, -0.0001f);
  Update(top);
  EXPECT_NEAR(n->renderPosition[2], -10.0f, 0.01f);
}

TEST_F(NodeUpdateTest, TransformAndCull) {
  CameraNode cam(&session);
  // Half an angle of 45 degrees in a square view makes the half width equal to the depth, so 10 at
  // depth 10. The mesh at x 10.5 has its left corner at 9.5, inside, and the one at 30 starts at
  // 29, outside.
  cam.halfAngle = 45;
  cam.zNear = 1;
  cam.zFar = 100;
  auto* top = Add<ShellNode>(session.root, 0, 0, 0);
  struct Case {
    float x, z;
    bool visible;
  };
  const Case cases[] = {
      {0, -10, true},      // ahead
      {0, 10, false},      // behind
      {0, -0.5f, false},   // inside the near distance
      {0, -150, false},    // beyond far
      {30, -10, false},    // right of the view
      {-30, -10, false},   // left
      {10.5f, -10, true},  // straddling the right edge (x = 10 at this depth)
  };
  Topology* t = Triangle(0);
  for (const Case& c : cases) {
    auto* mesh = Add<MeshNode>(top, c.x, 0, c.z);
    MeshNodeSetTopology(mesh, t);
    // The mesh is new in each round, so the lists are collected again before its vertices are
    // transformed and then culled.
    Update(top);
    SceneTransformMeshes(session.root);
    SceneCullMeshes(session.root, &cam, 100, 100, false);
    EXPECT_EQ(mesh->visible, c.visible) << c.x << "," << c.z;
    EXPECT_FLOAT_EQ(mesh->viewVertices[2].y, 1);
    EXPECT_FLOAT_EQ(mesh->viewVertices[0].x, c.x - 1);
    // The orthographic pass skips the frustum test, so even the mesh behind the camera becomes
    // visible.
    SceneCullMeshes(session.root, &cam, 100, 100, true);
    EXPECT_EQ(mesh->visible, 1) << "orthographic: in range with a topology";
    // Unlinking comes before the delete, or the next round's update would walk into a freed node.
    NodeUnlink(mesh);
    delete mesh;
  }
  EXPECT_FLOAT_EQ(t->boundingBox[0], -1);
  EXPECT_FLOAT_EQ(t->boundingBox[3], 1);
}

// Lighting arrays for the meshes display lists do not draw, and for every
// mesh of a software frame; a mesh beyond its levels of detail is skipped.
TEST_F(NodeUpdateTest, RefreshPreparesWhatTheListsDoNotHold) {
  auto* top = Add<ShellNode>(session.root, 0, 0, 0);
  Topology *fixed = Triangle(0), *moving = Triangle(0);
  moving->isStatic = 0;
  for (Topology* t : {fixed, moving}) {
    TopologyFace f;
    FaceInit(&f);
    // Seen from +z this winding is counter-clockwise. The edges (2, 0, 0) and (1, 2, 0) have the
    // cross product (0, 0, 4), which normalises to z 1.
    f.vertexIndex[0] = 0, f.vertexIndex[1] = 1, f.vertexIndex[2] = 2;
    f.faceIndex = t->faceCount++;
    t->faces.push_back(f);
    TopologyFaceNormals(t);
    // Vertex normals build on the face normals, so they come second.
    TopologyVertexNormals(t);
  }
  auto* a = Add<MeshNode>(top, 0, 0, -5);
  auto* b = Add<MeshNode>(top, 0, 0, -5);
  auto* none = Add<MeshNode>(top, 0, 0, -5);
  MeshNodeSetTopology(a, fixed);
  MeshNodeSetTopology(b, moving);
  // A stale flag is planted on the mesh without a topology, so that the refresh has to clear it
  // and not just leave it alone.
  none->lightingPrepared = 1;
  Update(top);
  SceneTransformMeshes(session.root);
  // With display lists on, the static topology needs no arrays and only the moving one is
  // prepared. The later call with false prepares both.
  SceneRefreshMeshes(session.root, true);
  EXPECT_EQ(a->lightingPrepared, 0);
  EXPECT_TRUE(a->viewVertexNormals.empty());
  EXPECT_EQ(b->lightingPrepared, 1);
  EXPECT_EQ(none->lightingPrepared, 0);
  SceneRefreshMeshes(session.root, false);
  for (MeshNode* m : {a, b}) {
    EXPECT_EQ(m->lightingPrepared, 1);
    ASSERT_EQ(m->viewFaceNormals.size(), 1u);
    ASSERT_EQ(m->viewVertexNormals.size(), 3u);
    // A software session's normals are unit length.
    EXPECT_FLOAT_EQ(m->viewFaceNormals[0].z, 1);
    EXPECT_FLOAT_EQ(m->viewVertexNormals[2].z, 1);
  }
}

}  // namespace
