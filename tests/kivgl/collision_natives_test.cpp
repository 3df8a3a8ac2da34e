// The collision natives on a session: volumes from radii and box sizes, a
// mesh's box, volume intersection and swept collision in script units, and
// the exact models and tests between meshes.
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/mesh.h"
#include "engine/node_kinds.h"
#include "engine/session.h"
#include "engine/topology.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/handles.h"

namespace {

// Compares only the tail of a shown result, since its start names handles. The size test comes
// first because the unsigned subtraction would wrap for a text shorter than the end.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class CollisionNativesTest : public KivGlSessionFilesTest {
 protected:
  std::string Call(const char* name, const std::vector<Arg>& args) { return ShowCall(m, N(name), args); }
  // A node made here, linked under the root, with its handle kept.
  int32_t Adopt(SceneNode* node) {
    NodeLink(node, Session()->root);
    // A negative handle word means that none was made, so it is checked before it is kept as a
    // reference.
    int32_t h = MakeH3dHandle(m, node, S3dTable(m, StackGetAt(m, s3d_, 0), S3dNodes));
    EXPECT_GE(h, 0);
    return Keep(RefValue(h));
  }
  template <typename T>
  T* Engine(int32_t slot) {
    // The cast is unchecked: T must be the type of the node behind the handle. Writes through the
    // pointer change the engine's own node, which the natives then read.
    return static_cast<T*>(ObjectFromH3d(m, StackGetAt(m, slot, 0)));
  }
  // A mesh of one triangle (engine units) placed at z for the exact tests.
  int32_t Mesh(float z, bool isStatic = true) {
    auto* t = new Topology(Session());
    // The topology is entered in the session's list by hand, as it is made here and not by a
    // loader.
    PtrListAppend(&Session()->topologies, t);
    for (const KVector3& p : {KVector3(0, 0, 0), KVector3(1, 0, 0), KVector3(0, 1, 0)}) {
      TopologyVertex v;
      v.position = p;
      t->vertices.push_back(v);
    }
    // The counts are fields apart from the vectors and must be set to match them.
    t->vertexCount = 3;
    TopologyFace f;
    // Corner 0 keeps its default index; only the other two are written.
    f.vertexIndex[1] = 1, f.vertexIndex[2] = 2;
    t->faces.push_back(f);
    t->faceCount = 1;
    // Exact models are made only for static topologies, so passing false gives a mesh that is
    // refused.
    t->isStatic = isStatic ? 1 : 0;
    auto* mesh = new MeshNode(Session());
    MeshNodeSetTopology(mesh, t);
    // The exact tests read the placement used for rendering. Nothing is rendered here, so the
    // position and the matrix's z translation are both written, and a test that moves the mesh
    // must change both.
    mesh->renderPosition[2] = z;
    mesh->renderMatrix.m[14] = z;
    return Adopt(mesh);
  }
  // The handle word a result field holds, for comparison with a kept one.
  std::string Field(Value tuple, int i) { return Show(m, BlockGetField(m, RefBlock(tuple), i)); }
  // The kept handle as text, to compare with Field.
  std::string Held(int32_t slot) { return Show(m, StackGetAt(m, slot, 0)); }
};

// A script unit is a hundredth of an engine unit, and a negative radius is kept as given. The
// sizes of a box are half extents: 300, 0 and 400 become 3, 0 and 4. Around the box goes a sphere
// of radius 5, the root of 9 + 0 + 16, with the box as its first sub-volume.
TEST_P(CollisionNativesTest, VolumesAndTheirRadii) {
  int32_t sphere = Keep(CallNative(m, N("M3createSphere"), {S3d(), I(150)}));
  EXPECT_EQ(Call("M3firstRadius", {S3d(), Arg::Held(sphere)}), "150");
  EXPECT_EQ(Engine<CollisionNode>(sphere)->parent, Session()->root);
  int32_t negative = Keep(CallNative(m, N("M3createSphere"), {S3d(), I(-50)}));
  EXPECT_EQ(Call("M3firstRadius", {S3d(), Arg::Held(negative)}), "-50");
  int32_t obb = Keep(CallNative(m, N("M3createObb"), {S3d(), T({I(300), I(0), I(400)})}));
  auto* o = Engine<CollisionNode>(obb);
  EXPECT_EQ(o->kind, kVolumeSphere);
  EXPECT_FLOAT_EQ(o->radius, 5);
  ASSERT_NE(o->firstShape, nullptr);
  EXPECT_EQ(o->firstShape->kind, kVolumeBox);
  EXPECT_FLOAT_EQ(o->firstShape->halfAxes[0][0], 3);
  EXPECT_FLOAT_EQ(o->firstShape->halfAxes[2][2], 4);
  // The box hangs on the sphere's shape link only and is no child in the node tree.
  EXPECT_EQ(o->firstShape->parent, nullptr);
  int32_t box = Adopt(new CollisionNode(Session(), kVolumeBox));
  int32_t none = Adopt(new CollisionNode(Session(), kVolumeNone));
  int32_t shell = Adopt(new ShellNode(Session()));
  // Only a volume that is itself a sphere has a first radius; a box, an empty volume and a shell
  // give nil.
  for (int32_t h : {box, none, shell}) EXPECT_EQ(Call("M3firstRadius", {S3d(), Arg::Held(h)}), "nil");
  EXPECT_EQ(Call("M3createSphere", {kNilArg, I(1)}), "nil");
  EXPECT_EQ(Call("M3createSphere", {S3d(), kNilArg}), "nil");
  EXPECT_EQ(Call("M3createObb", {S3d(), kNilArg}), "nil");
  EXPECT_EQ(Call("M3firstRadius", {S3d(), kNilArg}), "nil");
}

TEST_P(CollisionNativesTest, MeshBoxes) {
  int32_t mesh = Mesh(0);
  // The triangle is overwritten with eighths and halves, which floats hold exactly, so the centre
  // falls on true halves in script units: 12.5 becomes 13 and -12.5 becomes -12.
  Topology* t = Engine<MeshNode>(mesh)->displayedTopology;
  t->vertices[0].position = KVector3(-0.125f, 0.5f, 0.375f);
  t->vertices[1].position = KVector3(0.375f, -0.5f, -0.125f);
  t->vertices[2].position = KVector3(0, 0, 0);
  // Centre (0.125, 0, 0.125): halves go up after the Z negation.
  EXPECT_EQ(Call("M3calcObb", {S3d(), Arg::Held(mesh)}), "((13 0 -12) (25 50 25))");
  // A node without a mesh gives a box of zeros, while a mesh whose topology has no vertices gives
  // nil.
  int32_t camera = Adopt(new CameraNode(Session()));
  EXPECT_EQ(Call("M3calcObb", {S3d(), Arg::Held(camera)}), "((0 0 0) (0 0 0))");
  t->vertexCount = 0;
  EXPECT_EQ(Call("M3calcObb", {S3d(), Arg::Held(mesh)}), "nil");
  EXPECT_EQ(Call("M3calcObb", {S3d(), kNilArg}), "nil");
}

// Both radii are 1, so the spheres meet at a distance of 1.5 but not at exactly 2, where they only
// touch. A node tested against itself gives a pair of nils, which differs from the plain nil for
// no contact.
TEST_P(CollisionNativesTest, IntersectionNamesTheNodes) {
  int32_t a = Keep(CallNative(m, N("M3createSphere"), {S3d(), I(100)}));
  int32_t b = Keep(CallNative(m, N("M3createSphere"), {S3d(), I(100)}));
  Engine<CollisionNode>(b)->transform.position[0] = 1.5f;
  // A position written by hand needs the dirty flag, or the change may not reach the node's
  // matrices.
  Engine<CollisionNode>(b)->transform.dirty = 1;
  Value r = CallNative(m, N("M3testInter"), {S3d(), Arg::Held(a), Arg::Held(b)});
  ASSERT_TRUE(ValueIsRef(r));
  EXPECT_EQ(Field(r, 0), Held(a));
  EXPECT_EQ(Field(r, 1), Held(b));
  EXPECT_EQ(Call("M3testInter", {S3d(), Arg::Held(a), Arg::Held(a)}), "(nil nil)");
  Engine<CollisionNode>(b)->transform.position[0] = 2;
  Engine<CollisionNode>(b)->transform.dirty = 1;
  EXPECT_EQ(Call("M3testInter", {S3d(), Arg::Held(a), Arg::Held(b)}), "nil");
  EXPECT_EQ(Call("M3testInter", {S3d(), kNilArg, Arg::Held(b)}), "nil");
}

// The result holds the two nodes, the allowed part of the move and the correction. Both boxes
// reach 100 from their centres, which are 400 apart, so a move of 400 along z is stopped after 400
// - 100 - 100 = 200.
TEST_P(CollisionNativesTest, SweptCollisionInScriptUnits) {
  int32_t a = Keep(CallNative(m, N("M3createObb"), {S3d(), T({I(100), I(100), I(100)})}));
  int32_t b = Keep(CallNative(m, N("M3createObb"), {S3d(), T({I(100), I(100), I(100)})}));
  auto* nb = Engine<CollisionNode>(b);
  nb->transform.position[2] = -4;  // script z 400
  nb->transform.dirty = 1;
  Value r = CallNative(m, N("M3testColl"), {S3d(), Arg::Held(a), Arg::Held(b), T({I(0), I(0), I(400)}), I(10)});
  ASSERT_TRUE(ValueIsRef(r));
  EXPECT_EQ(Field(r, 0), Held(a));
  // The box sub-volumes meet halfway; the rest of the move is taken back
  // and the margin of 10 more, along the box's z axis.
  EXPECT_TRUE(EndsWith(Show(m, r), " (0 0 200) (0 0 -210))")) << Show(m, r);
  // A negative margin counts as none, so the correction is exactly the 200 left of the move.
  const std::string withoutMargin =
      Call("M3testColl", {S3d(), Arg::Held(a), Arg::Held(b), T({I(0), I(0), I(400)}), I(-5)});
  EXPECT_TRUE(EndsWith(withoutMargin, " (0 0 200) (0 0 -200))")) << withoutMargin;
  // The F form takes and gives floats in the same script units.
  Value f = CallNative(m, N("M3testCollF"), {S3d(), Arg::Held(a), Arg::Held(b), T({F(0), F(0), F(400)}), F(10)});
  ASSERT_TRUE(ValueIsRef(f));
  Value allowed = BlockGetField(m, RefBlock(f), 2);
  EXPECT_FLOAT_EQ(ValueFloat(BlockGetField(m, RefBlock(allowed), 2)), 200);
  Value correction = BlockGetField(m, RefBlock(f), 3);
  EXPECT_NEAR(ValueFloat(BlockGetField(m, RefBlock(correction), 2)), -210, 1e-3);
  // Moving 400 along x never brings the boxes together, as they stay 400 apart in z.
  EXPECT_EQ(Call("M3testColl", {S3d(), Arg::Held(a), Arg::Held(b), T({I(400), I(0), I(0)}), I(0)}), "nil");
  // Overlapping at the start: no move, no correction.
  nb->transform.position[2] = -1;
  nb->transform.dirty = 1;
  const std::string start = Call("M3testColl", {S3d(), Arg::Held(a), Arg::Held(b), T({I(0), I(0), I(400)}), I(0)});
  EXPECT_TRUE(EndsWith(start, " (0 0 0) nil)")) << start;
  EXPECT_EQ(Call("M3testColl", {S3d(), Arg::Held(a), Arg::Held(b), kNilArg, I(0)}), "nil");
}

// Meshes a and b are placed on each other, so they meet as soon as both have models. The third
// mesh differs only in not being static, which is enough to refuse it a model.
TEST_P(CollisionNativesTest, ExactModelsAndTests) {
  int32_t a = Mesh(0), b = Mesh(0), moving = Mesh(0, false);
  EXPECT_EQ(Call("M3testExactInter", {S3d(), Arg::Held(a), Arg::Held(b)}), "nil");  // no models yet
  EXPECT_EQ(Call("M3createExactModel", {S3d(), Arg::Held(a)}), "0");
  EXPECT_EQ(Call("M3createExactModel", {S3d(), Arg::Held(b)}), "0");
  EXPECT_EQ(Call("M3createExactModel", {S3d(), Arg::Held(moving)}), "nil");
  EXPECT_EQ(Engine<MeshNode>(moving)->displayedTopology->exactModel, nullptr);
  // Now static, the mesh is still refused because of its lodMode, which shows the two conditions
  // apart.
  Engine<MeshNode>(moving)->lodMode = 1;
  Engine<MeshNode>(moving)->displayedTopology->isStatic = 1;
  EXPECT_EQ(Call("M3createExactModel", {S3d(), Arg::Held(moving)}), "nil");
  int32_t shell = Adopt(new ShellNode(Session()));
  EXPECT_EQ(Call("M3createExactModel", {S3d(), Arg::Held(shell)}), "nil");
  EXPECT_EQ(Call("M3testExactInter", {S3d(), Arg::Held(a), Arg::Held(b)}), "0");
  auto* mb = Engine<MeshNode>(b);
  // Two units apart the parallel triangles no longer meet.
  mb->renderPosition[2] = mb->renderMatrix.m[14] = -2;
  EXPECT_EQ(Call("M3testExactInter", {S3d(), Arg::Held(a), Arg::Held(b)}), "nil");

  // Swept: the move is turned by the camera's view; none gives nil.
  EXPECT_EQ(Call("M3testExactColl", {S3d(), Arg::Held(a), Arg::Held(b), T({F(0), F(0), F(400)})}), "nil");
  auto* camera = new CameraNode(Session());
  Adopt(camera);
  // A new camera is not turned, so the script's move keeps its direction: 400 along script z is -4
  // in the engine, and b at -2 is reached after half of it, 200.
  Session()->camera = camera;
  Value r = CallNative(m, N("M3testExactColl"), {S3d(), Arg::Held(a), Arg::Held(b), T({F(0), F(0), F(400)})});
  ASSERT_TRUE(ValueIsRef(r));
  EXPECT_FLOAT_EQ(ValueFloat(BlockGetField(m, RefBlock(r), 2)), 200);
  EXPECT_FLOAT_EQ(ValueFloat(BlockGetField(m, RefBlock(r), 0)), 0);
  // A sideways move keeps the triangles in parallel planes and gives nil.
  EXPECT_EQ(Call("M3testExactColl", {S3d(), Arg::Held(a), Arg::Held(b), T({F(400), F(0), F(0)})}), "nil");
  mb->renderPosition[2] = mb->renderMatrix.m[14] = 0;
  r = CallNative(m, N("M3testExactColl"), {S3d(), Arg::Held(a), Arg::Held(b), T({F(0), F(0), F(400)})});
  ASSERT_TRUE(ValueIsRef(r));  // touching at the start: no move
  EXPECT_FLOAT_EQ(ValueFloat(BlockGetField(m, RefBlock(r), 2)), 0);

  EXPECT_EQ(Call("M3destroyExactModel", {S3d(), Arg::Held(a)}), "0");
  EXPECT_EQ(Call("M3destroyExactModel", {S3d(), Arg::Held(a)}), "0");  // none left
  // Both meshes need a model; b still has its own, but a has lost it.
  EXPECT_EQ(Call("M3testExactInter", {S3d(), Arg::Held(a), Arg::Held(b)}), "nil");
  EXPECT_EQ(Call("M3destroyExactModel", {S3d(), Arg::Held(moving)}), "nil");
  // A model without triangles stays unbuilt and meets nothing, whatever the
  // test before it found.
  int32_t empty = Mesh(0);
  // The count and the vector are emptied together to stay in step. Creating the model still
  // answers 0.
  Engine<MeshNode>(empty)->displayedTopology->faceCount = 0;
  Engine<MeshNode>(empty)->displayedTopology->faces.clear();
  EXPECT_EQ(Call("M3createExactModel", {S3d(), Arg::Held(empty)}), "0");
  mb->renderPosition[2] = mb->renderMatrix.m[14] = 0;
  // This test finds a contact on purpose, so that a result left over from it would show in the
  // next two.
  EXPECT_EQ(Call("M3testExactInter", {S3d(), Arg::Held(b), Arg::Held(b)}), "0");
  EXPECT_EQ(Call("M3testExactInter", {S3d(), Arg::Held(b), Arg::Held(empty)}), "nil");
  EXPECT_EQ(Call("M3testExactColl", {S3d(), Arg::Held(empty), Arg::Held(b), T({F(0), F(0), F(400)})}), "nil");
  // Emptying a topology drops its model.
  EXPECT_EQ(Call("M3createExactModel", {S3d(), Arg::Held(b)}), "0");
  Topology* tb = mb->displayedTopology;
  // M3cleanTopo takes the topology and not the mesh, so the topology gets a handle of its own.
  int32_t th = Keep(RefValue(MakeH3dHandle(m, tb, S3dTable(m, StackGetAt(m, s3d_, 0), S3dNodes))));
  EXPECT_EQ(Call("M3cleanTopo", {S3d(), Arg::Held(th)}), "0");
  EXPECT_EQ(tb->exactModel, nullptr);
  EXPECT_EQ(tb->hasExactModel, 0);
}

// Writes a nested volume, saves it, deletes it and loads the saved text, so the checks see what
// the save wrote. In the text "(" opens the sub-volumes and "|" parts the first from the second.
TEST_P(CollisionNativesTest, CollisionBlocksReadBackAsWritten) {
  const char* text =
      "coll C {\n100 0 0 0 0 0\nSph\n0 0 -50 150\n(\nObb\n0 0 0 100 0 0 0 200 0 0 0 300\n|\nSph\n10 0 0 "
      "20\n)\n|\nSph\n0 0 0 5\n}\n";
  ASSERT_EQ(Call("M3loadString", {S3d(), text, kNilArg}), "0");
  int32_t c = Keep(CallNative(m, N("M3getObj"), {S3d(), "C"}));
  Value saved = CallNative(m, N("M3save"), {S3d(), Arg::Held(c), I(0)});
  ASSERT_TRUE(ValueIsRef(saved));
  // The text is copied out of the machine's memory before the calls that follow.
  const std::string written = StringData(m, RefBlock(saved));
  // With the first node gone, the later search for C can only find the reloaded one.
  EXPECT_EQ(Call("M3delObj", {S3d(), Arg::Held(c)}), "0");
  ASSERT_EQ(Call("M3loadString", {S3d(), written, kNilArg}), "0") << written;
  int32_t again = Keep(CallNative(m, N("M3getObj"), {S3d(), "C"}));
  auto* n = Engine<CollisionNode>(again);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->firstShape, nullptr);
  EXPECT_FLOAT_EQ(n->firstShape->radius, 1.5f);
  // Z changes sign between script and engine: the centre at -50 is 0.5 here, and the box's third
  // half axis of 300 is -3 below.
  EXPECT_FLOAT_EQ(n->firstShape->centre[2], 0.5f);
  ASSERT_NE(n->firstShape->firstShape, nullptr);
  EXPECT_FLOAT_EQ(n->firstShape->firstShape->halfAxes[2][2], -3);
  ASSERT_NE(n->firstShape->secondShape, nullptr);
  EXPECT_FLOAT_EQ(n->firstShape->secondShape->centre[0], 0.1f);
  ASSERT_NE(n->secondShape, nullptr);
  EXPECT_FLOAT_EQ(n->secondShape->radius, 0.05f);
  EXPECT_FLOAT_EQ(n->transform.position[0], 1);
}

INSTANTIATE_NATIVE_TEST(CollisionNativesTest);

}  // namespace
