// The topology and face natives: listing, finding, making and emptying
// topologies, appending faces and the face getters and setters with their
// change marks.
#include <gtest/gtest.h>

#include "engine/render_groups.h"
#include "kivgl/geometry_fixture.h"

namespace {

// Drives the topology and face natives through the fixture's Call and CallNative, then looks at
// the engine objects behind the handles. A topology made by NewTopo is known to the natives by its
// held handle (Arg::Held), while Topo and Object turn the same handle into the engine object whose
// fields are compared. So each native is judged both by its result text and by the state it
// leaves: counts, material references, change marks and the cached render groups. Steps inside a
// test build on one another and can't be reordered freely.
class TopologiesTest : public GeometryTest {};

TEST_P(TopologiesTest, ListFindAndCount) {
  EXPECT_EQ(Call("M3listALLtopos", {S3d()}), "nil");
  int32_t a = NewTopo(), b = NewTopo();
  // The list is a chain of two-field cells: field 0 holds the object, field 1 the next cell, and
  // nil ends it. Topologies come in the order they were made, a before b.
  Value list = CallNative(m, N("M3listALLtopos"), {S3d()});
  ASSERT_NE(list, kNil);
  EXPECT_EQ(ObjectFromH3d(m, TupleField(m, list, 0)), Object(a));
  EXPECT_EQ(ObjectFromH3d(m, TupleField(m, TupleField(m, list, 1), 0)), Object(b));
  EXPECT_EQ(TupleField(m, TupleField(m, list, 1), 1), kNil);
  // Names: the newest of a name, the whole name and its case.
  ASSERT_EQ(Call("M3loadString", {S3d(), "topo T {\n}\ntopo T {\n}\ntopo Tx {\n}\n", kNilArg}), "0");
  // Items 0 and 1 are a and b, so the script's three topologies are items 2, 3 and 4. Item 3 is
  // the second T: a search from the front would stop at item 2, and a match on the first letters
  // would take Tx at item 4.
  Topology* newest = static_cast<Topology*>(Session()->topologies.items[3]);
  EXPECT_EQ(ObjectFromH3d(m, CallNative(m, N("M3getTopo"), {S3d(), "T"})), newest);
  EXPECT_EQ(ObjectFromH3d(m, CallNative(m, N("M3getTopo"), {S3d(), ""})), Object(b));
  EXPECT_EQ(Call("M3getTopo", {S3d(), "t"}), "nil");
  EXPECT_EQ(Call("M3getTopo", {S3d(), kNilArg}), "nil");
  // The count is the number of holders, refCount, and has nothing to do with faces or vertices.
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(a)}), "0");
  Object(a)->refCount = 2;  // as two meshes would hold it
  EXPECT_EQ(Call("M3topoCount", {S3d(), Arg::Held(a)}), "2");
}

TEST_P(TopologiesTest, AddFaceRangesAndAncestors) {
  int32_t t = NewTopo({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}});
  // Cleared by hand so that the 1 checked below can only come from appending the face.
  Session()->topologiesChanged = 0;
  EXPECT_EQ(AddFace(t, 0, 1, 2), "0");
  Topology* g = Topo(t);
  EXPECT_EQ(g->faceCount, 1);
  EXPECT_EQ(g->usesAncestorVertices, 0);
  EXPECT_EQ(Session()->topologiesChanged, 1);
  EXPECT_EQ(g->isStatic, 1);
  // Each face holds one reference on its material, here the one at index 0.
  EXPECT_EQ(static_cast<Material*>(Session()->materials.items[0])->refCount, 1);
  const TopologyFace& f = g->faces[0];
  // Integer corners run from 0 to 255 and are stored divided by 255, so a corner of 255 becomes
  // 1.0.
  EXPECT_FLOAT_EQ(f.uv1[1].u, 1.0f);
  EXPECT_FLOAT_EQ(f.uv2[2].v, 1.0f);  // the default second set
  EXPECT_EQ(f.uv1InRangeU + f.uv1InRangeV, 2);
  // Groups of the faces before the append point into the old array.
  TopologyRegroup(g);
  // Proves that there are groups to drop; without it the null check after the append could pass
  // with nothing done.
  ASSERT_NE(g->groups, nullptr);
  // An index past the vertices names an ancestor's; 510 leaves the range.
  ASSERT_EQ(Call("M3topoAddFace", {S3d(), Arg::Held(t), Vec(0, 1, 5), Corners({0, 0, 510, 0, 0, 255}),
                                   Corners({0, 0, 0, 0, 0, -1}), Mat(1)}),
            "0");
  EXPECT_EQ(g->groups, nullptr);
  // Looked up again in the array, because the append may have moved the faces; f from above must
  // not be read after it.
  const TopologyFace& h = g->faces[1];
  EXPECT_EQ(h.faceIndex, 1);
  // The topology has 4 vertices, so 0 and 1 are its own and 5 is not.
  EXPECT_EQ(h.ancestorRefs, 1);
  EXPECT_EQ(g->usesAncestorVertices, 1);
  // 510 / 255 is 2.0, outside 0 to 1 in u. The v values 0, 0 and 255 stay inside, and the -1 in
  // the second set takes only that set's v out.
  EXPECT_EQ(h.uv1InRangeU, 0);
  EXPECT_EQ(h.uv1InRangeV, 1);
  EXPECT_EQ(h.uv2InRangeV, 0);
  // The float form takes one (u v) pair per corner and stores it undivided. Nil is accepted for
  // the second set.
  ASSERT_EQ(Call("M3topoAddFaceF", {S3d(), Arg::Held(t), Vec(0, 1, 2),
                                    T({T({F(0.5f), F(0)}), T({F(1), F(0)}), T({F(0), F(1)})}), kNilArg, Mat(0)}),
            "0");
  EXPECT_FLOAT_EQ(g->faces[2].uv1[0].u, 0.5f);
  // Each required argument, and a material that is no material.
  for (int i : {0, 1, 2, 3, 5}) {
    // Index 4, the second coordinate set, is missing from the loop because nil is valid there.
    std::vector<Arg> args = {S3d(), Arg::Held(t), Vec(0, 1, 2), Corners({0, 0, 0, 0, 0, 0}), kNilArg, Mat(0)};
    args[static_cast<size_t>(i)] = kNilArg;
    EXPECT_EQ(Call("M3topoAddFace", args), "nil") << i;
  }
  EXPECT_EQ(
      Call("M3topoAddFace", {S3d(), Arg::Held(t), Vec(0, 1, 2), Corners({0, 0, 0, 0, 0, 0}), kNilArg, Arg::Held(t)}),
      "nil");
  // Three calls succeeded; the six refused ones must not have left a partly filled face behind.
  EXPECT_EQ(g->faceCount, 3);
}

TEST_P(TopologiesTest, FaceGettersAndSetters) {
  int32_t t = NewTopo({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}});
  ASSERT_EQ(AddFace(t, 0, 1, 2), "0");
  Arg h = Arg::Held(t);
  // The rows share one topology, so later rows read what earlier ones wrote. Selector 3 of the
  // setter writes the second set alone: reading set 2 gives the new corners, while set 1 still has
  // those from AddFace. Selectors 0 and 4 are refused.
  CheckNativeCases(
      m,
      {
          {"M3getFaceVertRef", N("M3getFaceVertRef"), {S3d(), h, I(0)}, "(0 1 2)"},
          {"M3setFaceVertRef", N("M3setFaceVertRef"), {S3d(), h, I(0), Vec(2, 1, 3)}, "0"},
          {"M3getFaceVertRef", N("M3getFaceVertRef"), {S3d(), h, I(0)}, "(2 1 3)"},
          {"M3setFaceTexCoord", N("M3setFaceTexCoord"), {S3d(), h, I(0), I(3), Corners({128, 0, 1, 2, 3, 4})}, "0"},
          {"M3getFaceTexCoord", N("M3getFaceTexCoord"), {S3d(), h, I(0), I(2)}, "((128 0) (1 2) (3 4))"},
          {"M3getFaceTexCoord", N("M3getFaceTexCoord"), {S3d(), h, I(0), I(1)}, "((0 0) (255 0) (0 255))"},
          {"M3setFaceTexCoord", N("M3setFaceTexCoord"), {S3d(), h, I(0), I(0), Corners({0, 0, 0, 0, 0, 0})}, "nil"},
          {"M3setFaceTexCoord", N("M3setFaceTexCoord"), {S3d(), h, I(0), I(4), Corners({0, 0, 0, 0, 0, 0})}, "nil"},
          {"M3setFaceMaterial", N("M3setFaceMaterial"), {S3d(), h, I(0), Mat(1)}, "0"},
          {"M3setFaceMaterial", N("M3setFaceMaterial"), {S3d(), h, I(0), kNilArg}, "nil"},
          // Invalid face indices in every face native.
          {"M3getFaceVertRef", N("M3getFaceVertRef"), {S3d(), h, I(1)}, "nil"},
          {"M3getFaceVertRef", N("M3getFaceVertRef"), {S3d(), h, I(-1)}, "nil"},
          {"M3setFaceVertRef", N("M3setFaceVertRef"), {S3d(), h, I(1), Vec(0, 1, 2)}, "nil"},
          {"M3getFaceMaterial", N("M3getFaceMaterial"), {S3d(), h, I(1)}, "nil"},
          {"M3setFaceMaterial", N("M3setFaceMaterial"), {S3d(), h, I(-1), Mat(0)}, "nil"},
          {"M3getFaceTexCoord", N("M3getFaceTexCoord"), {S3d(), h, I(1), I(1)}, "nil"},
          {"M3setFaceTexCoordF", N("M3setFaceTexCoordF"), {S3d(), h, I(1), I(1), Corners({0, 0, 0, 0, 0, 0})}, "nil"},
          {"M3getFaceTexCoordF", N("M3getFaceTexCoordF"), {S3d(), h, I(-1), I(1)}, "nil"},
          {"M3getFaceVertRef", N("M3getFaceVertRef"), {kNilArg, h, I(0)}, "nil"},
          {"M3getFaceVertRef", N("M3getFaceVertRef"), {S3d(), Mat(0), I(0)}, "nil"},
      });
  Topology* g = Topo(t);
  EXPECT_EQ(g->faces[0].ancestorRefs, 1);  // index 3 of 3 vertices
  // Appending leaves isStatic at 1; changing an existing face clears it.
  EXPECT_EQ(g->isStatic, 0);
  EXPECT_EQ(g->faces[0].material, Session()->materials.items[1]);
  // Changing the material moves the face's reference: the old one drops back to 0, and the refused
  // nil changes nothing.
  EXPECT_EQ(static_cast<Material*>(Session()->materials.items[0])->refCount, 0);
  EXPECT_EQ(ObjectFromH3d(m, CallNative(m, N("M3getFaceMaterial"), {S3d(), h, I(0)})), Session()->materials.items[1]);
  // 0.5 reads back as 128 (127.5 up), 0.002 as 1; the float form as is.
  g->faces[0].uv1[0] = KUV(0.5f, 0.002f);
  // 0.002 * 255 is 0.51, which gives 1 only because the getter rounds to the nearest instead of
  // cutting off.
  EXPECT_EQ(Call("M3getFaceTexCoord", {S3d(), h, I(0), I(1)}), "((128 1) (255 0) (0 255))");
  EXPECT_EQ(CallF("M3getFaceTexCoordF", {S3d(), h, I(0), I(1)}), "((0.5 0.002) (1 0) (0 1))");
  ASSERT_EQ(Call("M3setFaceTexCoordF", {S3d(), h, I(0), I(1), T({T({F(-1), F(0)}), T({F(1), F(2)}), T({F(0), F(1)})})}),
            "0");
  // Corner 0 has u -1 and corner 1 has v 2, so the setter must work out both flags again from the
  // new values.
  EXPECT_EQ(g->faces[0].uv1InRangeU, 0);
  EXPECT_EQ(g->faces[0].uv1InRangeV, 0);
}

// Emptying keeps the name, handle and holders; faces can come again.
TEST_P(TopologiesTest, CleanEmptiesInPlace) {
  int32_t t = NewTopo({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}});
  // Index 5 lies past the 3 vertices, which sets usesAncestorVertices and gives the clean
  // something to reset.
  ASSERT_EQ(AddFace(t, 0, 1, 5), "0");
  Topology* g = Topo(t);
  TopologyRegroup(g);
  g->isStatic = 0;
  // Stands for one mesh holding the topology; the clean must leave this count alone, or the
  // holder's later release would not balance.
  g->refCount = 1;
  EXPECT_EQ(Call("M3cleanTopo", {S3d(), Arg::Held(t)}), "0");
  EXPECT_EQ(g->vertexCount + g->faceCount, 0);
  EXPECT_EQ(g->groups, nullptr);
  EXPECT_EQ(g->usesAncestorVertices, 0);
  EXPECT_EQ(g->isStatic, 1);
  EXPECT_EQ(g->refCount, 1);
  // Dropping the faces also gives back their material references.
  EXPECT_EQ(static_cast<Material*>(Session()->materials.items[0])->refCount, 0);
  EXPECT_EQ(Call("M3getFaceVertRef", {S3d(), Arg::Held(t), I(0)}), "nil");
  // The old handle still works, and new vertices count from 0 again, so the face 0 0 0 below is
  // valid.
  EXPECT_EQ(Call("M3topoAddVertex", {S3d(), Arg::Held(t), Vec(1, 2, 3)}), "0");
  EXPECT_EQ(AddFace(t, 0, 0, 0), "0");
  EXPECT_EQ(Call("M3cleanTopo", {S3d(), Mat(0)}), "nil");
}

INSTANTIATE_NATIVE_TEST(TopologiesTest);

}  // namespace
