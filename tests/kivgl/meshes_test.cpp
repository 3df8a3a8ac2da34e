// The mesh natives: meshes of one topology, level-of-detail lists and the
// choice a frame makes from them, the type bits, and the distance between
// two nodes.
#include <gtest/gtest.h>

#include "engine/mesh.h"
#include "engine/node_update.h"
#include "kivgl/geometry_fixture.h"

namespace {

// Runs the mesh natives on a session the fixture keeps, then looks at the engine objects behind
// the handles. Each test builds topologies and meshes, changes them through natives, and compares
// native answers with node fields and reference counts. The topology a level-of-detail mesh
// displays is settled only by a matrix update, so the tests call ChosenAt before they ask what is
// shown. Distances cross the natives in hundredths of a unit, while the node stores them in units
// and squared.
class MeshesTest : public GeometryTest {
 protected:
  int32_t NewMesh(int32_t topo) { return Keep(CallNative(m, N("M3createMesh"), {S3d(), Arg::Held(topo)})); }
  MeshNode* Mesh(int32_t slot) { return static_cast<MeshNode*>(Object(slot)); }
  // The topology a frame with the camera d units from the mesh displays.
  Topology* ChosenAt(int32_t mesh, float d) {
    // No camera is passed and the parent matrix is the identity, so the mesh's own z is its whole
    // distance. The position is written past the natives, hence the dirty flag set by hand before
    // the update.
    MeshNode* node = Mesh(mesh);
    node->transform.position[2] = -d;
    node->transform.dirty = 1;
    SceneUpdateNodeMatrix(Session()->root, nullptr, node, KMatrix(), 1.0f, true);
    return node->displayedTopology;
  }
};

TEST_P(MeshesTest, SingleTopology) {
  int32_t t = NewTopo(), u = NewTopo();
  int32_t mesh = NewMesh(t);
  ASSERT_NE(Mesh(mesh), nullptr);
  // A new mesh goes in front of the root's children, and its creation marks the render lists for
  // collecting again.
  EXPECT_EQ(Session()->root->firstChild, Mesh(mesh));
  EXPECT_EQ(Session()->listsStale, 1);
  EXPECT_EQ(ObjectFromH3d(m, CallNative(m, N("M3meshGetTopology"), {S3d(), Arg::Held(mesh)})), Topo(t));
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(t)}), "1");
  // A second mesh on t makes its count 2, so the later drop to 1 shows that only the first mesh
  // let go.
  NewMesh(t);
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(t)}), "2");
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(mesh)}), "1");
  EXPECT_EQ(Call("M3meshSetTopology", {S3d(), Arg::Held(mesh), Arg::Held(u)}), "0");
  // Setting the topology already shown must leave the counts balanced: u ends at 1, not 2, and t
  // loses one reference, not two.
  EXPECT_EQ(Call("M3meshSetTopology", {S3d(), Arg::Held(mesh), Arg::Held(u)}), "0");
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(t)}), "1");
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(u)}), "1");
  // Wrong kinds and single-mode refusals.
  CheckNativeCases(m,
                   {
                       {"M3createMesh", N("M3createMesh"), {S3d(), Mat(0)}, "nil"},
                       {"M3createMesh", N("M3createMesh"), {kNilArg, Arg::Held(t)}, "nil"},
                       {"M3meshSetTopology", N("M3meshSetTopology"), {S3d(), Arg::Held(t), Arg::Held(t)}, "nil"},
                       {"M3meshSetTopology", N("M3meshSetTopology"), {S3d(), Arg::Held(mesh), Arg::Held(mesh)}, "nil"},
                       {"M3meshSetMultiTopo", N("M3meshSetMultiTopo"), {S3d(), Arg::Held(mesh), L({})}, "nil"},
                       {"M3meshGetMultiTopo", N("M3meshGetMultiTopo"), {S3d(), Arg::Held(mesh)}, "nil"},
                       {"M3meshGetActiveTopo", N("M3meshGetActiveTopo"), {S3d(), Arg::Held(mesh)}, "nil"},
                       {"M3meshGetType", N("M3meshGetType"), {S3d(), Arg::Held(t)}, "nil"},
                       {"M3meshSetType", N("M3meshSetType"), {S3d(), Arg::Held(mesh), kNilArg}, "nil"},
                   });
}

TEST_P(MeshesTest, LevelsOfDetail) {
  int32_t t1 = NewTopo(), t2 = NewTopo(), t3 = NewTopo();
  int32_t mesh = NewMesh(t1);
  // Bit 2 turns on level-of-detail mode. The single topology is released at once, so t1 falls to 0
  // before any list exists.
  ASSERT_EQ(Call("M3meshSetType", {S3d(), Arg::Held(mesh), I(2)}), "0");
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(t1)}), "0");
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(mesh)}), "nil");  // no frame chose yet
  EXPECT_EQ(Call("M3meshGetTopology", {S3d(), Arg::Held(mesh)}), "nil");
  // Two of the five entries are dropped without failing the call: the nil and the one holding a
  // material. The negative distance means no limit.
  Arg list = L(
      {T({Arg::Held(t1), I(1000)}), T({Arg::Held(t2), I(500)}), kNilArg, T({Mat(0), I(1)}), T({Arg::Held(t3), I(-1)})});
  ASSERT_EQ(Call("M3meshSetMultiTopo", {S3d(), Arg::Held(mesh), list}), "0");
  MeshNode* node = Mesh(mesh);
  ASSERT_EQ(node->lodTopologies.size(), 3u);
  // The list is kept from farthest to nearest with the unlimited entry in front, whatever order
  // came in. The limits are squares: 1000 is 10 units, stored as 100, and 500 is 5 units, stored
  // as 25.
  EXPECT_EQ(node->lodTopologies[0], Topo(t3));
  EXPECT_FLOAT_EQ(node->lodDistances[1], 100.0f);
  EXPECT_FLOAT_EQ(node->lodDistances[2], 25.0f);
  Value back = CallNative(m, N("M3meshGetMultiTopo"), {S3d(), Arg::Held(mesh)});
  // The answer is a chain of cells, field 0 the entry and field 1 the rest of the list. Field 1 of
  // an entry is its distance, so the second entry is reached through field 1, then field 0.
  EXPECT_EQ(ObjectFromH3d(m, TupleField(m, TupleField(m, back, 0), 0)), Topo(t3));
  EXPECT_EQ(Show(m, TupleField(m, TupleField(m, back, 0), 1)), "-10");
  EXPECT_EQ(Show(m, TupleField(m, TupleField(m, TupleField(m, back, 1), 0), 1)), "1000");
  Value backF = CallNative(m, N("M3meshGetMultiTopoF"), {S3d(), Arg::Held(mesh)});
  EXPECT_EQ(ShowF(TupleField(m, TupleField(m, backF, 0), 1)), "-20");
  EXPECT_EQ(ShowF(TupleField(m, TupleField(m, TupleField(m, TupleField(m, backF, 1), 1), 0), 1)), "500");
  // The last entry whose limit exceeds the squared distance wins. At 12 units 144 passes only the
  // unlimited t3, at 7 units 49 passes t1's 100 but not 25, and at 3 units 9 passes t2's 25 as
  // well.
  EXPECT_EQ(ChosenAt(mesh, 12), Topo(t3));
  EXPECT_EQ(ChosenAt(mesh, 7), Topo(t1));
  EXPECT_EQ(ChosenAt(mesh, 3), Topo(t2));
  EXPECT_EQ(ObjectFromH3d(m, CallNative(m, N("M3meshGetActiveTopo"), {S3d(), Arg::Held(mesh)})), Topo(t2));
  // 3 is the level-of-detail bit 2 plus the static bit 1, which comes from the topology displayed
  // now. That is why the same call gave nil before a frame had chosen one.
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(mesh)}), "3");
  // Without the unlimited entry nothing shows from afar; of two equal
  // distances the later one comes first and never shows.
  ASSERT_EQ(Call("M3meshSetMultiTopoF",
                 {S3d(), Arg::Held(mesh), L({T({Arg::Held(t1), F(1000)}), T({Arg::Held(t2), F(1000)})})}),
            "0");
  // A new list replaces the old one whole, so the topology it no longer names loses its reference.
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(t3)}), "0");
  EXPECT_EQ(node->lodTopologies[0], Topo(t2));
  // The float form takes hundredths too: 1000 is 10 units, and 144 lies beyond its square of 100.
  EXPECT_EQ(ChosenAt(mesh, 12), nullptr);
  EXPECT_EQ(ChosenAt(mesh, 3), Topo(t1));
  // Back to single mode: nothing shown, the list's references gone.
  ASSERT_EQ(Call("M3meshSetType", {S3d(), Arg::Held(mesh), I(0)}), "0");
  EXPECT_EQ(node->lodMode, 0);
  EXPECT_EQ(node->displayedTopology, nullptr);
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(t1)}), "0");
  EXPECT_EQ(Call("M3meshGetMultiTopo", {S3d(), Arg::Held(mesh)}), "nil");
}

TEST_P(MeshesTest, TypeBits) {
  int32_t t = NewTopo({{0, 0, 0}});
  int32_t mesh = NewMesh(t);
  // Replacing the vertices clears the topology's static bit, so the type reads 0 where an
  // untouched mesh reads 1.
  ASSERT_EQ(Call("M3setVertices", {S3d(), Arg::Held(t), L({Vec(1, 1, 1)})}), "0");
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(mesh)}), "0");
  // 5 is 4, not clickable, plus 1, static. The first is kept on the mesh and the second on its
  // topology.
  EXPECT_EQ(Call("M3meshSetType", {S3d(), Arg::Held(mesh), I(5)}), "0");
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(mesh)}), "5");
  EXPECT_EQ(Mesh(mesh)->clickable, 0);
  // Faces appended keep the bit; a changed face clears it.
  ASSERT_EQ(AddFace(t, 0, 0, 0), "0");
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(mesh)}), "5");
  ASSERT_EQ(Call("M3setFaceMaterial", {S3d(), Arg::Held(t), I(0), Mat(1)}), "0");
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(mesh)}), "4");
}

TEST_P(MeshesTest, Distance) {
  int32_t a = Keep(CallNative(m, N("M3createShell"), {S3d()}));
  int32_t b = Keep(CallNative(m, N("M3createShell"), {S3d()}));
  auto* nb = static_cast<SceneNode*>(Object(b));
  // The offset (3, 0, -4) is 5 units long, answered as 500 hundredths.
  nb->transform.position[0] = 3;
  nb->transform.position[2] = -4;
  nb->transform.dirty = 1;
  EXPECT_EQ(Call("M3distance", {S3d(), Arg::Held(a), Arg::Held(a)}), "0");
  EXPECT_EQ(Call("M3distance", {S3d(), Arg::Held(a), Arg::Held(b)}), "500");
  // A child's origin through its parent's turn and scale.
  ASSERT_EQ(Call("M3loadString", {S3d(), "shell C {\n100 0 0 0 0 0\n}\n", Arg::Held(b)}), "0");
  // The child's 100 hundredths along x become 200 under the scale of 2. The quarter turn changes
  // the direction but not the length.
  nb->transform.scale = 2;
  nb->transform.angles[1] = 90;
  nb->transform.dirty = 1;
  auto* c = static_cast<SceneNode*>(nb->firstChild);
  // The child came from loaded text, so no native call returned its handle. It is made here from
  // the node.
  int32_t ch = Keep(HandleOfObject(m, StackGetAt(m, s3d_, 0), S3dNodes, c));
  EXPECT_EQ(Call("M3distance", {S3d(), Arg::Held(b), Arg::Held(ch)}), "200");
  c->transform.position[0] = 0.0125f;
  c->transform.dirty = 1;
  nb->transform.scale = 1;
  nb->transform.angles[1] = 0;
  nb->transform.dirty = 1;
  EXPECT_EQ(Call("M3distance", {S3d(), Arg::Held(b), Arg::Held(ch)}), "1");  // 1.25 hundredths
  int32_t t = NewTopo();
  EXPECT_EQ(Call("M3distance", {S3d(), Arg::Held(a), Arg::Held(t)}), "nil");
  EXPECT_EQ(Call("M3distance", {kNilArg, Arg::Held(a), Arg::Held(b)}), "nil");
}

// Bodies written with TEST_P run only for the parameters they are instantiated with.
INSTANTIATE_NATIVE_TEST(MeshesTest);

}  // namespace
