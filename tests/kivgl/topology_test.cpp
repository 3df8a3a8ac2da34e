// Face and vertex normals, ancestor vertices, bounding boxes, a mesh's
// per-frame arrays, and the refresh and clearing of the change bytes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Collision/exact_model.h"
#include "engine/change_propagation.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mesh_passes.h"
#include "engine/render_groups.h"
#include "engine/session.h"
#include "engine/texture.h"
#include "engine/topology.h"

namespace {

// Checks the data the engine derives from a topology by calling the engine functions directly,
// with no natives between. The fixture creates a root session, and Make fills a topology by hand,
// so normals, boxes and groups are not computed until a test calls the pass for them. The passes
// depend on order: vertex normals add up face normals, so those come first, and a mesh needs its
// topology before its per-frame arrays can be filled. Tests often preset a field by hand to show
// that a pass leaves it alone.
class TopologyTest : public ::testing::Test {
 protected:
  Session3d session{false};
  void SetUp() override { ASSERT_TRUE(SessionCreateRoot(&session)); }
  // Lists the topology in the session, where SessionRefreshTopologies finds it, and keeps
  // vertexCount and faceCount equal to the array sizes. Indices are copied unchecked and
  // ancestorRefs is not worked out, so a test whose face reaches past the vertices sets it where a
  // pass depends on it.
  Topology* Make(std::vector<KVector3> points, std::vector<std::array<int32_t, 3>> faces) {
    auto* t = new Topology(&session);
    PtrListAppend(&session.topologies, t);
    for (const KVector3& p : points) {
      TopologyVertex v;
      v.position = p;
      t->vertices.push_back(v);
    }
    t->vertexCount = static_cast<int32_t>(points.size());
    for (const auto& f : faces) {
      TopologyFace face;
      for (int k = 0; k < 3; k++) face.vertexIndex[k] = f[static_cast<size_t>(k)];
      // The count before the increment is the face's place in the array.
      face.faceIndex = t->faceCount++;
      t->faces.push_back(face);
    }
    return t;
  }
};

void ExpectVector(const KVector3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST_F(TopologyTest, NormalsAndBoxes) {
  // Two faces whose normals cancel at vertex 3; vertex 4 is used by none;
  // the last face reaches past the vertices.
  Topology* t =
      Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {-2, 3, -4}}, {{0, 1, 2}, {3, 1, 2}, {3, 2, 1}, {0, 1, 9}});
  t->faces[3].ancestorRefs = 1;
  // Preset because TopologyFaceNormals skips faces with ancestor vertices; this value must survive
  // the call to reach vertex 0.
  t->faces[3].normal = KVector3(0, 7, 0);
  TopologyFaceNormals(t);
  ExpectVector(t->faces[0].normal, 0, 0, 1);
  TopologyVertexNormals(t);
  // Vertex 0 belongs to faces 0 and 3, so it gets (0 0 1) + (0 7 0). The sum is not brought to
  // unit length here.
  ExpectVector(t->vertices[0].normal, 0, 7, 1);  // the ancestor face gives to its own vertices only
  ExpectVector(t->vertices[3].normal, 0, 0, 0);
  ExpectVector(t->vertices[4].normal, 0, 0, 0);
  TopologyBoundingBox(t);
  // The order is smallest then largest for x, y and z in turn. The -2 and -4 come from vertex 4,
  // so vertices that no face uses count too.
  const float box[6] = {-2, 5, 0, 5, -4, 5};
  for (int k = 0; k < 6; k++) EXPECT_FLOAT_EQ(t->boundingBox[k], box[k]);
  Topology* empty = Make({}, {});
  // A marker: with no vertices there is no box to compute, and the old values stay.
  empty->boundingBox[0] = 3;
  TopologyBoundingBox(empty);
  EXPECT_FLOAT_EQ(empty->boundingBox[0], 3);
}

TEST_F(TopologyTest, AncestorVerticesResolveThroughParentMeshes) {
  Topology* parentTopo = Make({{0, 0, 0}, {1, 0, 0}}, {});
  Topology* childTopo = Make({{0, 1, 0}}, {{0, 1, 2}, {0, 1, 5}});
  auto* parent = new MeshNode(&session);
  NodeLink(parent, session.root);
  MeshNodeSetTopology(parent, parentTopo);
  auto* child = new MeshNode(&session);
  NodeLink(child, parent);
  MeshNodeSetTopology(child, childTopo);
  // Filled by hand in place of MeshTransformVertices, since resolving an index returns pointers
  // into these arrays.
  parent->viewVertices = {{0, 0, 0}, {1, 0, 0}};
  child->viewVertices = {{0, 1, 0}};
  // Child index 1 is the parent's 0, 2 the parent's 1; 5 is nothing.
  EXPECT_EQ(MeshVertexResolved(child, 2), &parent->viewVertices[1]);
  // The child's one vertex leaves 5 - 1 = 4, and the parent's two can't cover that either, so the
  // search ends with null.
  EXPECT_EQ(MeshVertexResolved(child, 5), nullptr);
  EXPECT_EQ(MeshVertexResolved(child, -1), nullptr);
  TopologyFaceNormalsShared(childTopo, child);
  // The corners are the child's (0 1 0) and the parent's (0 0 0) and (1 0 0), which only together
  // make a face.
  ExpectVector(childTopo->faces[0].normal, 0, 0, 1);
  // One corner can't be resolved, so the normal becomes zero instead of being computed from a null
  // pointer.
  ExpectVector(childTopo->faces[1].normal, 0, 0, 0);
}

TEST_F(TopologyTest, MeshFrameArraysFollowTheDisplayedTopology) {
  // The second face uses one vertex three times; it has no area and therefore no direction.
  Topology* t = Make({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}, {0, 0, 0}});
  TopologyFaceNormals(t);
  TopologyVertexNormals(t);
  auto* mesh = new MeshNode(&session);
  NodeLink(mesh, session.root);
  MeshNodeSetTopology(mesh, t);
  // A pure shift: it moves the vertices by 5 in z but must not show in the normals.
  mesh->renderMatrix.SetTrans(0, 0, 5);
  MeshTransformVertices(mesh);
  ASSERT_EQ(mesh->viewVertices.size(), 3u);
  ExpectVector(mesh->viewVertices[1], 2, 0, 5);
  // A software session takes unit normals; a zero one stays zero.
  MeshPrepareLighting(mesh);
  ASSERT_EQ(mesh->viewFaceNormals.size(), 2u);
  // The edges are 2 long and their cross product is 4 long, so a length of 1 shows that the normal
  // was scaled.
  ExpectVector(mesh->viewFaceNormals[0], 0, 0, 1);
  ExpectVector(mesh->viewFaceNormals[1], 0, 0, 0);
  ExpectVector(mesh->viewVertexNormals[2], 0, 0, 1);
  // Without a topology the arrays are empty.
  MeshNodeSetTopology(mesh, nullptr);
  MeshTransformVertices(mesh);
  MeshPrepareLighting(mesh);
  // The arrays were filled above, so this shows that nothing of the previous topology remains.
  EXPECT_TRUE(mesh->viewVertices.empty());
  EXPECT_TRUE(mesh->viewFaceNormals.empty());
  EXPECT_TRUE(mesh->viewVertexNormals.empty());
}

TEST_F(TopologyTest, RefreshAndClear) {
  Topology* changed = Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  Topology* still = Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  // A new topology starts out marked as changed, which the other one relies on; this one must be
  // skipped by the refresh.
  still->geometryChanged = 0;
  auto* m = new Material(false);
  PtrListAppend(&session.materials, m);
  auto* tex = new Texture(false);
  PtrListAppend(&session.textures, tex);
  SessionRefreshTopologies(&session);
  ExpectVector(changed->faces[0].normal, 0, 0, 1);
  // The same geometry would give (0 0 1), so zero proves that the face was not computed.
  ExpectVector(still->faces[0].normal, 0, 0, 0);
  EXPECT_FLOAT_EQ(changed->boundingBox[1], 1);
  // Clearing comes after the refresh, which picks its topologies by geometryChanged and would find
  // none marked otherwise.
  SessionClearChangeFlags(&session);
  EXPECT_EQ(changed->geometryChanged | changed->groupsChanged | m->changed | tex->changed, 0);
  EXPECT_EQ(session.checkMaterials | session.materialsChanged | session.topologiesChanged, 0);
}

TEST_F(TopologyTest, RegroupRoutes) {
  auto* tex = new Texture(true);
  PtrListAppend(&session.textures, tex);
  // Set by hand, as no image is loaded. Regrouping treats a textured material as textured only if
  // its texture is loaded.
  tex->loaded = 1;
  auto* unloaded = new Texture(true);
  PtrListAppend(&session.textures, unloaded);
  auto material = [&](int32_t bits, int32_t transparency, Texture* t) {
    auto* m = new Material(true);
    PtrListAppend(&session.materials, m);
    m->typeBits = bits;
    m->transparency = transparency;
    MaterialSetTexture(m, t);
    return m;
  };
  Material* textured = material(MAT_TEXTURED | MAT_LIGHT | MAT_GOURAUD, 1, tex);
  Material* shared = material(MAT_TEXTURED | MAT_COLOR1, 1, tex);
  Material* failed = material(MAT_TEXTURED | MAT_COLOR1 | MAT_COLOR_VERTEX | MAT_LIGHT, 1, unloaded);
  // With MAT_TRANSP the transparency value picks the route: 0 goes to the alpha-test groups, while
  // 5 below goes to the translucent faces.
  Material* alpha = material(MAT_TEXTURED | MAT_TRANSP, 0, tex);
  Material* translucent = material(MAT_TEXTURED | MAT_TRANSP | MAT_LIGHT, 5, tex);
  Material* env = material(MAT_TEXTURED | MAT_ENV | MAT_GOURAUD, 1, tex);
  Topology* t = Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                     {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
  // The last face has no material; regrouping must accept it, and the lit and unlit group counts
  // below leave it out.
  Material* order[] = {textured, shared, failed, alpha, translucent, env, nullptr};
  for (int i = 0; i < 7; i++) {
    t->faces[static_cast<size_t>(i)].material = order[i];
    // The faces are filled without the natives, so the reference each one holds on its material is
    // taken here.
    if (order[i] != nullptr) EngineObjectAddRef(order[i]);
  }
  // u values (0, 1, 1.5), v (0, 0, 1): repeat s, clamp t.
  t->faces[1].uv1[2] = KUV(1.5f, 1);
  FaceSetRanges(t->faces[1].uv1, &t->faces[1].uv1InRangeU, &t->faces[1].uv1InRangeV);
  t->faces[5].uv1InRangeU = 1;
  TopologyRegroup(t);
  const RenderGroups& g = *t->groups;
  ASSERT_EQ(g.texturedGroups.size(), 1u);  // two materials, one texture
  EXPECT_EQ(g.texturedGroups[0].buckets[0].otherFaces, std::vector<TopologyFace*>{&t->faces[0]});
  EXPECT_EQ(g.texturedGroups[0].buckets[2].faceColorFaces, std::vector<TopologyFace*>{&t->faces[1]});
  // The texture isn't loaded, so the face goes to the plain faces in spite of MAT_TEXTURED. It has
  // both color bits, and the vertex color wins over the face color.
  EXPECT_EQ(g.plainFaces.vertexColorFaces, std::vector<TopologyFace*>{&t->faces[2]});
  ASSERT_EQ(g.alphaTestGroups.size(), 1u);
  EXPECT_EQ(g.translucentFaces, std::vector<TopologyFace*>{&t->faces[4]});
  ASSERT_EQ(g.envGroups.size(), 1u);
  EXPECT_EQ(g.envGroups[0].buckets[3].vertexColorFaces, std::vector<TopologyFace*>{&t->faces[5]});
  // Lit groups are kept per material: MAT_LIGHT with MAT_GOURAUD is smooth, MAT_LIGHT alone flat.
  // The translucent material counts as unlit although it has MAT_LIGHT, and MAT_GOURAUD without
  // light, as in env, is unlit too.
  ASSERT_EQ(g.smoothLitGroups.size(), 1u);
  EXPECT_EQ(g.flatLitGroups.size(), 1u);  // the failed texture's lit material
  EXPECT_EQ(g.unlitGroups.size(), 4u);    // shared, alpha, translucent, env
}

TEST_F(TopologyTest, ExactModelTakesTheFacesOnItsOwnVertices) {
  Topology* t = Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 5}, {2, 1, 0}});
  ASSERT_TRUE(TopologyBuildExactModel(t));
  EXPECT_EQ(t->hasExactModel, 1);
  // Face 1 needs vertex 5, which is not among the topology's own three, so it gives no triangle.
  ASSERT_EQ(t->exactModel->triangleCount, 2);
  // Triangle 1 comes from face 2. The id keeps the face index, which differs from the triangle's
  // place once a face has been skipped.
  EXPECT_EQ(t->exactModel->triangles[1].id, 2);  // face indices as ids
  EXPECT_EQ(t->exactModel->buildState, kExactBuilt);
  TopologyFreeExactModel(t);
  EXPECT_EQ(t->exactModel, nullptr);
  EXPECT_EQ(t->hasExactModel, 0);
  ASSERT_TRUE(TopologyBuildExactModel(t));  // the destructor deletes it
}

}  // namespace
