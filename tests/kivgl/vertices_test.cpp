// The vertex natives: appending, reading, setting, shifting and blending
// positions singly and by lists, and the two vertex colours.
#include <gtest/gtest.h>

#include "kivgl/geometry_fixture.h"

namespace {

// Adds nothing to the fixture: the suite only needs a type of its own for TEST_P, which the
// instantiation at the end of the file names.
class VerticesTest : public GeometryTest {};

// Indices carry on across the calls. One vertex takes 0, a list of two and a nil takes 1 and 2,
// and the two float calls take 3 and 4. A list append answers the index of the last vertex it
// added, and 0 when the list held nothing but nil.
TEST_P(VerticesTest, AppendAndRead) {
  int32_t t = NewTopo();
  Arg h = Arg::Held(t);
  EXPECT_EQ(Call("M3listOfVertices", {S3d(), h}), "nil");
  EXPECT_EQ(Call("M3topoAddVertex", {S3d(), h, Vec(100, 200, 300)}), "0");
  const KVector3& p = Topo(t)->vertices[0].position;
  // Integer coordinates are hundredths, with z turned round in storage: 100 is kept as 1.0 and 300
  // as -3.0. The natives undo both on reading, so the listing below shows 300 again.
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.z, -3.0f);
  // Cleared here so that the check after the list append sees that call alone.
  Session()->topologiesChanged = 0;
  EXPECT_EQ(Call("M3topoAddVertices", {S3d(), h, L({Vec(0, 0, 0), kNilArg, Vec(1, 1, 1)})}), "2");
  EXPECT_EQ(Session()->topologiesChanged, 0);  // appending marks the geometry only
  EXPECT_EQ(Call("M3topoAddVertices", {S3d(), h, L({kNilArg})}), "0");
  EXPECT_EQ(Call("M3topoAddVertexF", {S3d(), h, T({F(1.5f), F(0), F(-2)})}), "3");
  EXPECT_EQ(Call("M3topoAddVerticesF", {S3d(), h, L({T({F(1), F(2), F(3)})})}), "4");
  EXPECT_EQ(Call("M3listOfVertices", {S3d(), h}, 1), "[(100 200 300) (0 0 0) (1 1 1) (2 0 -2) (1 2 3)]");
  // The float natives use the same hundredths but keep the fraction. The integer listing above
  // shows this vertex's 1.5 as 2.
  EXPECT_EQ(CallF("M3topoGetVertexF", {S3d(), h, I(3)}), "(1.5 0 -2)");
  // Five vertices exist by now, so index 5 is the first one past the end. A nil session, a handle
  // to something that is no topology and a nil position each answer nil. Colours that were never
  // set read as 16777215, which is 0xFFFFFF, white.
  CheckNativeCases(m, {
                          {"M3topoGetVertex", N("M3topoGetVertex"), {S3d(), h, I(0)}, "(100 200 300)"},
                          {"M3topoGetVertex", N("M3topoGetVertex"), {S3d(), h, I(5)}, "nil"},
                          {"M3topoGetVertex", N("M3topoGetVertex"), {S3d(), h, I(-1)}, "nil"},
                          {"M3topoSetVertex", N("M3topoSetVertex"), {S3d(), h, I(5), Vec(0, 0, 0)}, "nil"},
                          {"M3topoSetVertex", N("M3topoSetVertex"), {S3d(), h, I(-1), Vec(0, 0, 0)}, "nil"},
                          {"M3topoAddVertex", N("M3topoAddVertex"), {S3d(), h, kNilArg}, "nil"},
                          {"M3topoAddVertex", N("M3topoAddVertex"), {kNilArg, h, Vec(0, 0, 0)}, "nil"},
                          {"M3topoAddVertex", N("M3topoAddVertex"), {S3d(), Mat(0), Vec(0, 0, 0)}, "nil"},
                          {"M3topoGetColorVertex", N("M3topoGetColorVertex"), {S3d(), h, I(0), I(1)}, "16777215"},
                          {"M3topoGetColorVertex", N("M3topoGetColorVertex"), {S3d(), h, I(0), I(2)}, "16777215"},
                      });
}

// The steps build on each other: a row reads what the rows before it wrote, and the list calls
// start from the positions the table leaves. Reordering them changes the expected values.
TEST_P(VerticesTest, ChangesSingleAndByLists) {
  int32_t t = NewTopo({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  Arg h = Arg::Held(t);
  Topology* g = Topo(t);
  // Delta adds to what is there: (100 0 0) and (50 10 -20) make (150 10 -20). Integer morph
  // weights count 65536 as one, so 16384 is a quarter: 400 * 0.75 = 300 and 800 * 0.25 = 200. The
  // float form takes the weight directly, here 0.5 of 10.
  CheckNativeCases(
      m, {
             {"M3topoSetVertex", N("M3topoSetVertex"), {S3d(), h, I(0), Vec(100, 0, 0)}, "0"},
             {"M3deltaVertex", N("M3deltaVertex"), {S3d(), h, I(0), Vec(50, 10, -20)}, "0"},
             {"M3topoGetVertex", N("M3topoGetVertex"), {S3d(), h, I(0)}, "(150 10 -20)"},
             {"M3morphVertex", N("M3morphVertex"), {S3d(), h, I(1), Vec(400, 0, 0), Vec(0, 800, 0), I(0)}, "0"},
             {"M3topoGetVertex", N("M3topoGetVertex"), {S3d(), h, I(1)}, "(400 0 0)"},
             {"M3morphVertex", N("M3morphVertex"), {S3d(), h, I(1), Vec(400, 0, 0), Vec(0, 800, 0), I(65536)}, "0"},
             {"M3topoGetVertex", N("M3topoGetVertex"), {S3d(), h, I(1)}, "(0 800 0)"},
             {"M3morphVertex", N("M3morphVertex"), {S3d(), h, I(1), Vec(400, 0, 0), Vec(0, 800, 0), I(16384)}, "0"},
             {"M3topoGetVertex", N("M3topoGetVertex"), {S3d(), h, I(1)}, "(300 200 0)"},
             {"M3morphVertex", N("M3morphVertex"), {S3d(), h, I(1), Vec(0, 0, 0), Vec(0, 0, 0), I(-1)}, "nil"},
             {"M3morphVertexF",
              N("M3morphVertexF"),
              {S3d(), h, I(2), T({F(0), F(0), F(0)}), T({F(10), F(0), F(0)}), F(0.5f)},
              "0"},
             {"M3topoGetVertex", N("M3topoGetVertex"), {S3d(), h, I(2)}, "(5 0 0)"},
         });
  // A list shorter than the vertices leaves the topology static.
  g->isStatic = 1;
  // The nil item leaves vertex 1 at (300 200 0), and vertices 2 and 3, beyond the end of the list,
  // keep their positions too.
  EXPECT_EQ(Call("M3setVertices", {S3d(), h, L({Vec(1, 1, 1), kNilArg})}), "0");
  EXPECT_EQ(g->isStatic, 1);
  EXPECT_EQ(Call("M3listOfVertices", {S3d(), h}, 1), "[(1 1 1) (300 200 0) (5 0 0) (0 0 0)]");
  // Five deltas for four vertices: the fifth has no vertex and is ignored, while the list now
  // covers the whole topology, which ends its static state.
  EXPECT_EQ(
      Call("M3deltaVertices", {S3d(), h, L({Vec(1, 0, 0), Vec(1, 0, 0), Vec(1, 0, 0), Vec(1, 0, 0), Vec(9, 9, 9)})}),
      "0");
  EXPECT_EQ(g->isStatic, 0);
  EXPECT_EQ(Call("M3listOfVertices", {S3d(), h}, 1), "[(2 1 1) (301 200 0) (6 0 0) (1 0 0)]");
  // Lists of 2 and 3: vertices 0 and 1 only.
  EXPECT_EQ(Call("M3morphVertices", {S3d(), h, L({Vec(0, 0, 0), Vec(0, 0, 0)}),
                                     L({Vec(100, 0, 0), Vec(0, 100, 0), Vec(7, 7, 7)}), I(32768)}),
            "0");
  // The weight 32768 is one half, so 100 becomes 50. The third target (7 7 7) has no partner in
  // the shorter list, so vertex 2 stays at (6 0 0).
  EXPECT_EQ(Call("M3listOfVertices", {S3d(), h}, 1), "[(50 0 0) (0 50 0) (6 0 0) (1 0 0)]");
  EXPECT_EQ(Call("M3morphVerticesF", {S3d(), h, L({T({F(0), F(0), F(0)})}), L({T({F(8), F(0), F(0)})}), F(0.25f)}),
            "0");
  // A quarter of the way from 0 to 8 is 2.
  EXPECT_EQ(CallF("M3topoGetVertexF", {S3d(), h, I(0)}), "(2 0 0)");
  EXPECT_EQ(Call("M3setVertices", {S3d(), h, kNilArg}), "nil");
  // A nil weight is refused even though the empty lists give it nothing to blend.
  EXPECT_EQ(Call("M3morphVertices", {S3d(), h, L({}), L({}), kNilArg}), "nil");
}

// Vertex colours are picked by a number from 1 to 3; the cases show 0, 4 and 9 refused. The
// table's rows run in order on the same two vertices.
TEST_P(VerticesTest, Colours) {
  int32_t t = NewTopo({{0, 0, 0}, {0, 0, 0}});
  Arg h = Arg::Held(t);
  Session()->topologiesChanged = 0;
  EXPECT_EQ(Call("M3topoSetColorVertex", {S3d(), h, I(0), I(2), I(0xFF8000)}), "0");
  const KVector3& c = Topo(t)->vertices[0].color2;
  // Green is the middle byte of 0xFF8000, 0x80 or 128, scaled by about 1/255.
  EXPECT_FLOAT_EQ(c.y, 128 * 0.003921569f);
  // Unlike appending a vertex, setting a colour marks the session's topologies as changed.
  EXPECT_EQ(Session()->topologiesChanged, 1);
  EXPECT_EQ(Topo(t)->isStatic, 0);
  // Setting with 3 reaches the second colour as well: reading colour 2 of vertex 1 then gives
  // 1193046, which is 0x123456. In the list of three, nil skips vertex 0, -1 reads back as white,
  // and the 5 has no vertex. The last list is shorter, so it blackens vertex 0 and leaves vertex 1
  // white.
  CheckNativeCases(
      m,
      {
          {"M3topoSetColorVertex", N("M3topoSetColorVertex"), {S3d(), h, I(1), I(3), I(0x123456)}, "0"},
          {"M3topoSetColorVertex", N("M3topoSetColorVertex"), {S3d(), h, I(1), I(0), I(0)}, "nil"},
          {"M3topoSetColorVertex", N("M3topoSetColorVertex"), {S3d(), h, I(2), I(1), I(0)}, "nil"},
          {"M3topoSetColorVertex", N("M3topoSetColorVertex"), {S3d(), h, I(1), I(1), kNilArg}, "nil"},
          {"M3topoGetColorVertex", N("M3topoGetColorVertex"), {S3d(), h, I(0), I(2)}, "16744448"},
          {"M3listOfColorVertices", N("M3listOfColorVertices"), {S3d(), h, I(2)}, "[16744448 1193046]"},
          {"M3listOfColorVertices", N("M3listOfColorVertices"), {S3d(), h, I(4)}, "nil"},
          {"M3setColorVertices", N("M3setColorVertices"), {S3d(), h, I(1), L({kNilArg, I(-1), I(5)})}, "0"},
          {"M3listOfColorVertices", N("M3listOfColorVertices"), {S3d(), h, I(1)}, "[16777215 16777215]"},
          {"M3setColorVertices", N("M3setColorVertices"), {S3d(), h, I(1), L({I(0)})}, "0"},
          {"M3listOfColorVertices", N("M3listOfColorVertices"), {S3d(), h, I(1)}, "[0 16777215]"},
          {"M3setColorVertices", N("M3setColorVertices"), {S3d(), h, I(9), L({I(0)})}, "nil"},
      },
      1);
}

// A TEST_P suite runs only with the parameters an instantiation gives it; without this line the
// tests above would not run.
INSTANTIATE_NATIVE_TEST(VerticesTest);

}  // namespace
