// The spatial query natives: relative places and their angles, the reach
// of meshes, projections on a camera's screen, occlusion after a frame,
// aims and world directions.
#include <gtest/gtest.h>

#include "engine/mesh.h"
#include "kivgl/node_fixture.h"

namespace {

// Drives the spatial query natives through the fixture and compares their printed answers or
// single tuple fields. LoadScene builds a session with a camera, a light and three parallel
// squares for the projection and occlusion tests, while the other tests load small topologies or
// make shells of their own. Integer places are hundredths of a unit, integer angles count 65536 to
// a full turn, and integer matrices hold 1.0 as 65536. The occlusion natives have no camera to
// work from until a frame is drawn, so a render must come before their real answers.
class SpatialQueriesTest : public NodeNativesTest {
 protected:
  // In an OpenGL session, under one shell: a camera 5 units before a
  // square facing it, a second square 2 units nearer it, a third 3 units
  // behind, and a light; 32 x 32 pixels. With `drawn` one frame is drawn.
  void LoadScene(bool drawn) {
    s3d_ = Keep(CallNative(m, N("MX3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
    // Corners lie at -100 and 100 around the mesh's own origin, so each is about 141.4 from the
    // centre; the screen radius expected in the projection test rests on that.
    auto square = [](const char* name, int z) {
      return std::string("mesh ") + name + " {\n0 0 " + std::to_string(z) +
             " 0 0 0\n-100 -100 0\n100 -100 0\n100 100 0\n-100 100 0\nM\n0 1 2 3\n}\n";
    };
    Load(
        "material M {\ncolor 0xff0000\ntype NOLIGHT\n}\nshell S {\n0 0 0 0 0 0\n"
        "camera C {\n0 0 -500 0 0 0\n16 16 16 16\n10 2000 5000\n}\n"
        "light L {\n100 0 0 0 0 0\npara 0 0\n}\n" +
        square("Q", 0) + square("F", -300) + square("B", 300) + "}\n");
    // Stopping here leaves a loaded scene that has never been rendered, the state the occlusion
    // test queries first.
    if (!drawn) return;
    int32_t surface = Keep(CallNative(m, N("_CRsurface"), {I(kChannel), I(32), I(32)}));
    Call("MX3render", {S3d(), Arg::Held(surface), Arg::Held(Obj("C")), kNilArg, kNilArg, I(0)});
  }
};

TEST_P(SpatialQueriesTest, RelativePlacesAndAngles) {
  int32_t a = Shell(), ref = Shell(), turned = Shell();
  Call("M3setObjVec", {S3d(), Arg::Held(a), V(150, 0, 0)});
  Call("M3setObjAng", {S3d(), Arg::Held(turned), V(16384, 0, 0)});
  const char* identity = "((65536 0 0) (0 65536 0) (0 0 65536))";
  EXPECT_EQ(Call("M3calcPosRef", {S3d(), Arg::Held(a), Arg::Held(a)}), std::string("((0 0 0) ") + identity + ")");
  EXPECT_EQ(Call("M3calcPosRef", {S3d(), Arg::Held(a), Arg::Held(ref)}), std::string("((150 0 0) ") + identity + ")");
  // The float native still gives places in hundredths but plain 1 in the matrix. The comparison is
  // on text, so the sign of a zero counts too.
  EXPECT_EQ(CallF("M3calcPosRefF", {S3d(), Arg::Held(a), Arg::Held(ref)}), "((150 0 -0) ((1 0 0) (0 1 0) (0 0 1)))");
  // The orientation part of a relative place gives the angles back.
  int32_t place = Keep(CallNative(m, N("M3calcPosRef"), {S3d(), Arg::Held(turned), Arg::Held(ref)}));
  // Field 0 of the answer is the place, field 1 the matrix rows. The quarter turn set on the
  // shell, 16384 of 65536, has to come back out of those rows.
  Value orientation = BlockGetField(m, RefBlock(StackGetAt(m, place, 0)), 1);
  EXPECT_EQ(Call("M3angularFromMatrix", {Arg::Word(orientation)}), "(16384 0 0)");
  EXPECT_EQ(Call("M3angularFromMatrix", {T({V(65536, 0, 0), V(0, 65536, 0), V(0, 0, 65536)})}), "(0 0 0)");
  // A nil number inside a row and a nil row each make the whole answer nil; no angles are worked
  // out from the rest.
  EXPECT_EQ(Call("M3angularFromMatrix", {T({V(65536, 0, 0), T({I(0), kNilArg, I(0)}), V(0, 0, 65536)})}), "nil");
  EXPECT_EQ(Call("M3angularFromMatrix", {T({V(65536, 0, 0), kNilArg, V(0, 0, 65536)})}), "nil");
  EXPECT_EQ(CallF("M3angularFromMatrixF", {T({VF(0, 0, 1), VF(0, 1, 0), VF(-1, 0, 0)})}), "(1.5708 -0 0)");
  Load("topo T {\n0 0 0\n100 0 0\n0 100 0\n}\n");
  EXPECT_EQ(Call("M3calcPosRef", {S3d(), Arg::Held(Topo(0)), Arg::Held(a)}), "nil");
  EXPECT_EQ(Call("M3calcPosRef", {S3d(), Arg::Held(a), kNilArg}), "nil");
}

TEST_P(SpatialQueriesTest, RadiusAimsAndWorldDirections) {
  Load("topo T {\n0 0 0\n300 400 0\n0 100 0\n}\nmesh M {\n0 0 0 0 0 0\n}\n");
  int32_t topo = Topo(0), mesh = Obj("M"), a = Shell();
  // With its topology removed the mesh has nothing to measure and answers nil, whereas the empty
  // topology E below exists and answers 0.
  MeshNodeSetTopology(static_cast<MeshNode*>(Node(mesh)), nullptr);
  // The farthest vertex from the origin decides: sqrt(300 * 300 + 400 * 400) = 500.
  EXPECT_EQ(Call("M3getRadius", {S3d(), Arg::Held(topo)}), "500");
  EXPECT_EQ(CallF("M3getRadiusF", {S3d(), Arg::Held(topo)}), "500");
  EXPECT_EQ(Call("M3getRadius", {S3d(), Arg::Held(mesh)}), "nil");
  EXPECT_EQ(Call("M3getRadius", {S3d(), Arg::Held(a)}), "nil");
  Load("topo E {\n}\n");
  EXPECT_EQ(Call("M3getRadius", {S3d(), Arg::Held(Topo(1))}), "0");
  // An aim runs from the first point to the second, and +z is the direction without rotation. A
  // target straight up or down gives zeros, like two equal points, not a quarter turn; (0 100 100)
  // gives 8192, an eighth of a turn. The M3getGlobalVec rows rely on the shell still being
  // unturned and unscaled.
  const std::vector<NativeCase> aims = {
      {"M3angularTarget", N("M3angularTarget"), {V(0, 0, 0), V(0, 0, 0)}, "(0 0 0)"},
      {"M3angularTarget", N("M3angularTarget"), {V(0, 0, 0), V(0, 100, 0)}, "(0 0 0)"},
      {"M3angularTarget", N("M3angularTarget"), {V(0, 0, 0), V(0, -100, 0)}, "(0 0 0)"},
      {"M3angularTarget", N("M3angularTarget"), {V(0, 0, 0), V(0, 100, 100)}, "(0 8192 0)"},
      {"M3angularTarget", N("M3angularTarget"), {V(0, 0, 0), V(100, 0, 0)}, "(-16384 0 0)"},
      {"M3angularTarget", N("M3angularTarget"), {V(0, 0, 0), T({I(1), kNilArg, I(1)})}, "nil"},
      {"M3getGlobalVec", N("M3getGlobalVec"), {S3d(), Arg::Held(a), V(0, 0, 100)}, "(0 0 100)"},
      {"M3getGlobalVec", N("M3getGlobalVec"), {S3d(), Arg::Held(topo), V(0, 0, 100)}, "nil"},
      {"M3getGlobalVec", N("M3getGlobalVec"), {S3d(), Arg::Held(a), T({I(1), I(2), kNilArg})}, "nil"},
  };
  CheckNativeCases(m, aims);
  // Pi/4 would print as 0.785398; the text pins the last digit the native really gives, so a
  // change in its float arithmetic can fail here.
  EXPECT_EQ(CallF("M3angularTargetF", {VF(0, 0, 0), VF(0, 1, 1)}), "(0 0.785399 0)");
  // A scale of 200 is 200 percent: the quarter turn takes +z to -x and the scale doubles 100 to
  // 200. The y vector lies on the axis of the turn, so it is only doubled, 0.5 to 1.
  Call("M3setObjScale", {S3d(), Arg::Held(a), I(200)});
  Call("M3setObjAng", {S3d(), Arg::Held(a), V(16384, 0, 0)});
  EXPECT_EQ(Call("M3getGlobalVec", {S3d(), Arg::Held(a), V(0, 0, 100)}), "(-200 0 0)");
  EXPECT_EQ(CallF("M3getGlobalVecF", {S3d(), Arg::Held(a), VF(0, 0.5f, 0)}), "(0 1 -0)");
}

TEST_P(SpatialQueriesTest, ProjectionsOnTheCamerasScreen) {
  LoadScene(true);
  Load("shell Far {\n0 0 5000 0 0 0\n}\nshell Near {\n0 0 -495 0 0 0\n}\nshell Behind {\n0 0 -600 0 0 0\n}\n");
  int32_t c = Obj("C");
  auto proj = [&](const char* native, const char* node) {
    return Call(native, {S3d(), Arg::Held(c), Arg::Held(Obj(node))});
  };
  // The answer holds screen x and y from the centre, the distance and the radius on the screen.
  // The light stands 100 to the side at distance 500, and 100 / 500 * 16 = 3.2 is shown as 3;
  // having no mesh, it has radius 0.
  EXPECT_EQ(proj("M3calcProj", "Q"), "(0 0 500 5)");
  EXPECT_EQ(proj("M3calcProj", "L"), "(3 0 500 0)");
  // Seen from the camera at -500 these shells lie at 5500, 5 and -100, outside its range of 10 to
  // 5000.
  for (const char* out : {"Far", "Near", "Behind"}) EXPECT_EQ(proj("M3calcProj", out), "nil") << out;
  Value f = CallNative(m, N("M3calcProjF"), {S3d(), Arg::Held(c), Arg::Held(Obj("Q"))});
  EXPECT_EQ(Show(m, BlockGetField(m, RefBlock(f), 0)), "0");
  EXPECT_FLOAT_EQ(ValueFloat(BlockGetField(m, RefBlock(f), 2)), 500);
  // 141.42 / 500 * 16 = 4.5255, which the integer native above rounds to 5.
  EXPECT_NEAR(ValueFloat(BlockGetField(m, RefBlock(f), 3)), 4.5255f, 1e-3f);
  EXPECT_EQ(Call("M3calcProj", {S3d(), Arg::Held(Obj("Q")), Arg::Held(c)}), "nil");  // a mesh is no camera
}

TEST_P(SpatialQueriesTest, OcclusionAfterAFrame) {
  LoadScene(false);
  int32_t q = Obj("Q"), f = Obj("F"), b = Obj("B"), light = Obj("L");
  Arg meshes = L({Arg::Held(light), Arg::Held(f), Arg::Held(b)});
  // No camera before the first frame.
  EXPECT_EQ(Call("M3areMeshesCulled", {S3d(), Arg::Held(q), meshes}), "nil");
  int32_t surface = Keep(CallNative(m, N("_CRsurface"), {I(kChannel), I(32), I(32)}));
  Call("MX3render", {S3d(), Arg::Held(surface), Arg::Held(Obj("C")), kNilArg, kNilArg, I(0)});
  // One answer for each list element, in list order: nil for the light, which is no mesh, 0 for F
  // in front of Q, and 1 for B, which Q hides.
  EXPECT_EQ(Call("M3areMeshesCulled", {S3d(), Arg::Held(q), meshes}, 1), "[nil 0 1]");
  // The roles are swapped here: the list holds the possible occluders of one mesh, and Q and F
  // each cover B by themselves.
  EXPECT_EQ(Call("M3isMeshCulledByOthers", {S3d(), Arg::Held(b), L({Arg::Held(q), Arg::Held(f), Arg::Held(light)})}, 1),
            "[1 1 nil]");
  EXPECT_EQ(Call("M3isMeshCulledByOthers", {S3d(), Arg::Held(f), L({Arg::Held(q), Arg::Held(b)})}, 1), "[0 0]");
  // A first object that is no mesh makes the whole answer nil, not a list of nils.
  EXPECT_EQ(Call("M3areMeshesCulled", {S3d(), Arg::Held(light), meshes}), "nil");
  EXPECT_EQ(Call("M3areMeshesCulled", {S3d(), Arg::Held(q), kNilArg}), "nil");
  EXPECT_EQ(Call("M3areMeshesCulled", {S3d(), Arg::Held(q), L({})}, 1), "nil");
}

INSTANTIATE_NATIVE_TEST(SpatialQueriesTest);

}  // namespace
