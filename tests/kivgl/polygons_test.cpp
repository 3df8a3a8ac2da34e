// The polygon list natives: the faces as polygons, and the lists that set,
// shift and blend the first texture coordinates, with quadrilaterals
// covering two faces, absent corners and nil polygons.
#include <gtest/gtest.h>

#include "kivgl/geometry_fixture.h"

namespace {

class PolygonsTest : public GeometryTest {
 protected:
  // A corner [index u v].
  static Arg C(int32_t i, int32_t u, int32_t v) { return T({I(i), I(u), I(v)}); }
  static Arg Poly(std::vector<Arg> corners) { return T({kNilArg, L(std::move(corners))}); }
  // A topology of n faces, each (0 1 2) with set 1 (0 0) (255 0) (0 255).
  int32_t Faces(int n) {
    int32_t t = NewTopo({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}});
    for (int i = 0; i < n; i++) EXPECT_EQ(AddFace(t, 0, 1, 2), "0");
    return t;
  }
  std::string Set1(int32_t t) {
    std::string out;
    for (int f = 0; f < Topo(t)->faceCount; f++)
      out += (f ? " " : "") + Call("M3getFaceTexCoord", {S3d(), Arg::Held(t), I(f), I(1)});
    return out;
  }
};

TEST_P(PolygonsTest, ListAndSetBack) {
  int32_t t = Faces(2);
  EXPECT_EQ(Call("M3listOfPolygons", {S3d(), Arg::Held(NewTopo())}), "nil");
  Value list = CallNative(m, N("M3listOfPolygons"), {S3d(), Arg::Held(t)});
  ASSERT_NE(list, kNil);
  Value first = TupleField(m, list, 0);
  EXPECT_EQ(ResourceFromHandle(m, TupleField(m, first, 0)), Session()->materials.items[0]);
  EXPECT_EQ(Show(m, TupleField(m, first, 1), 1), "[(0 0 0) (1 255 0) (2 0 255)]");
  Value corners = TupleField(m, TupleField(m, CallNative(m, N("M3listOfPolygonsF"), {S3d(), Arg::Held(t)}), 0), 1);
  Value second = TupleField(m, TupleField(m, corners, 1), 0);
  EXPECT_EQ(ValueInt(TupleField(m, second, 0)), 1);
  EXPECT_FLOAT_EQ(ValueFloat(TupleField(m, second, 1)), 1.0f);
  EXPECT_FLOAT_EQ(ValueFloat(TupleField(m, second, 2)), 0.0f);
  // The list handed back leaves the coordinates and clears the static mark.
  int32_t kept = Keep(CallNative(m, N("M3listOfPolygons"), {S3d(), Arg::Held(t)}));
  EXPECT_EQ(Call("M3setPolygons", {S3d(), Arg::Held(t), Arg::Held(kept)}), "0");
  EXPECT_EQ(Set1(t), "((0 0) (255 0) (0 255)) ((0 0) (255 0) (0 255))");
  EXPECT_EQ(Topo(t)->isStatic, 0);
  EXPECT_EQ(Call("M3setPolygons", {S3d(), Arg::Held(t), kNilArg}), "nil");
  EXPECT_EQ(Call("M3setPolygons", {S3d(), Mat(0), Arg::Held(kept)}), "nil");
}

TEST_P(PolygonsTest, QuadsAbsentCornersAndNilPolygons) {
  struct Case {
    int faces;
    std::vector<Arg> polygons;
    const char* set1;
  };
  const Case cases[] = {
      // A quadrilateral covers two faces by the fan split.
      {2, {Poly({C(0, 1, 2), C(1, 3, 4), C(2, 5, 6), C(3, 7, 8)})}, "((1 2) (3 4) (5 6)) ((1 2) (5 6) (7 8))"},
      // Against one face its second triangle is dropped.
      {1, {Poly({C(0, 1, 2), C(1, 3, 4), C(2, 5, 6), C(3, 7, 8)})}, "((1 2) (3 4) (5 6))"},
      // A short corner list and a nil corner leave their corners.
      {1, {Poly({C(0, 255, 0)})}, "((255 0) (255 0) (0 255))"},
      {1, {Poly({kNilArg, C(1, 9, 9)})}, "((0 0) (9 9) (0 255))"},
      // A nil polygon skips one face.
      {2, {kNilArg, Poly({C(0, 7, 7), C(1, 7, 7), C(2, 7, 7)})}, "((0 0) (255 0) (0 255)) ((7 7) (7 7) (7 7))"},
  };
  for (const Case& c : cases) {
    int32_t t = Faces(c.faces);
    EXPECT_EQ(Call("M3setPolygons", {S3d(), Arg::Held(t), L(c.polygons)}), "0");
    EXPECT_EQ(Set1(t), c.set1);
  }
  // A float corner of u -100.0 is absent.
  int32_t t = Faces(1);
  EXPECT_EQ(Call("M3setPolygonsF", {S3d(), Arg::Held(t),
                                    L({T({kNilArg, L({T({I(0), F(-100), F(0.5f)}), T({I(1), F(0.5f), F(0.5f)})})})})}),
            "0");
  EXPECT_EQ(Set1(t), "((0 0) (128 128) (0 255))");
}

TEST_P(PolygonsTest, DeltaAndMorph) {
  int32_t t = Faces(2);
  Arg all = L({Poly({C(0, 255, 0), C(1, 255, 0), C(2, 255, 0)}), Poly({C(0, 255, 0), C(1, 255, 0), C(2, 255, 0)})});
  EXPECT_EQ(Call("M3deltaPolygons", {S3d(), Arg::Held(t), all}), "0");
  EXPECT_EQ(Set1(t), "((255 0) (510 0) (255 255)) ((255 0) (510 0) (255 255))");
  EXPECT_EQ(Topo(t)->faces[0].uv1InRangeU, 0);
  Arg a = L({Poly({C(0, 200, 0), C(1, 0, 200), C(2, 100, 100)})});
  Arg b = L({Poly({C(0, 0, 0), C(1, 0, 0), C(2, 0, 0)}), Poly({C(0, 0, 0), C(1, 0, 0), C(2, 0, 0)})});
  struct Case {
    int32_t factor;
    const char* set1;
  };
  // The factor weighs the first list; the walk stops at the shorter list.
  for (const Case& c : {Case{65536, "((200 0) (0 200) (100 100))"}, Case{0, "((0 0) (0 0) (0 0))"},
                        Case{32768, "((100 0) (0 100) (50 50))"}}) {
    EXPECT_EQ(Call("M3morphPolygons", {S3d(), Arg::Held(t), a, b, I(c.factor)}), "0");
    EXPECT_EQ(Call("M3getFaceTexCoord", {S3d(), Arg::Held(t), I(0), I(1)}), c.set1) << c.factor;
  }
  EXPECT_EQ(Call("M3getFaceTexCoord", {S3d(), Arg::Held(t), I(1), I(1)}), "((255 0) (510 0) (255 255))");
  EXPECT_EQ(Call("M3morphPolygons", {S3d(), Arg::Held(t), a, b, I(-1)}), "nil");
  EXPECT_EQ(Call("M3morphPolygonsF", {S3d(), Arg::Held(t), L({T({kNilArg, L({T({I(0), F(1), F(0)})})})}),
                                      L({T({kNilArg, L({T({I(0), F(0), F(1)})})})}), F(0.25f)}),
            "0");
  EXPECT_EQ(CallF("M3getFaceTexCoordF", {S3d(), Arg::Held(t), I(0), I(1)}),
            "((0.25 0.75) (0 0.392157) (0.196078 0.196078))");
}

INSTANTIATE_NATIVE_TEST(PolygonsTest);

}  // namespace
