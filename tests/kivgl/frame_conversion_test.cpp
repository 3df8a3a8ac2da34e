// The frame conversion natives: points and directions between the frames
// of nodes and of what is no node (the world's frame).
#include <gtest/gtest.h>

#include "kivgl/node_fixture.h"

namespace {

using FrameConversionTest = NodeNativesTest;

// Sets up an offset node, a turned node and a child of the turned one, then converts between their
// frames and the world. Points take up the positions of the nodes, while directions take up just
// rotation and scale.
TEST_P(FrameConversionTest, PointsAndDirections) {
  Load("topo T {\n0 0 0\n100 0 0\n0 100 0\n}\n");
  // The topology is no node, so passing it as source or target selects the world's frame.
  int32_t world = Topo(0), a = Shell(), turned = Shell(), child = Shell();
  Call("M3setObjVec", {S3d(), Arg::Held(a), V(100, 0, 0)});
  Call("M3setObjAng", {S3d(), Arg::Held(turned), V(16384, 0, 0)});
  Call("M3setObjVec", {S3d(), Arg::Held(turned), V(0, 0, 300)});
  Call("M3link", {S3d(), Arg::Held(child), Arg::Held(turned)});
  // The parent's quarter turn takes the child's z of 100 to x = -100, which puts the child at
  // (-100, 50, 300) in the world. Seen from the node at x = 100, that is x = -200.
  Call("M3setObjVec", {S3d(), Arg::Held(child), V(0, 50, 100)});
  Arg s = S3d(), A = Arg::Held(a), W = Arg::Held(world), R = Arg::Held(turned), C = Arg::Held(child);
  const std::vector<NativeCase> cases = {
      {"M3convVrt", N("M3convVrt"), {s, A, W, V(0, 0, 0)}, "(100 0 0)"},
      {"M3convVrt", N("M3convVrt"), {s, W, A, V(100, 0, 0)}, "(0 0 0)"},
      {"M3convVrt", N("M3convVrt"), {s, A, A, V(12, -34, 56)}, "(12 -34 56)"},
      // The turned node's nose (-Z) points along -X of the world.
      {"M3convVrt", N("M3convVrt"), {s, R, W, V(0, 0, 100)}, "(-100 0 300)"},
      {"M3convVrt", N("M3convVrt"), {s, C, W, V(0, 0, 0)}, "(-100 50 300)"},
      {"M3convVrt", N("M3convVrt"), {s, C, A, V(0, 0, 0)}, "(-200 50 300)"},
      {"M3convVec", N("M3convVec"), {s, R, W, V(0, 0, 100)}, "(-100 0 0)"},
      {"M3convVec", N("M3convVec"), {s, A, W, V(0, 0, 100)}, "(0 0 100)"},
      {"M3convVec", N("M3convVec"), {s, W, R, V(-100, 0, 0)}, "(0 0 100)"},
  };
  CheckNativeCases(m, cases);
  // The float form keeps the half that the integer form could not return.
  EXPECT_EQ(CallF("M3convVrtF", {s, A, W, VF(0, 0, 0.5f)}), "(100 0 0.5)");
  // Set after the table, whose lengths rely on the unscaled node. At 200 percent a direction
  // leaving the node doubles, 100 to 200, and one entering it halves, 100 to 50.
  Call("M3setObjScale", {s, R, I(200)});
  EXPECT_EQ(Call("M3convVec", {s, R, W, V(0, 0, 100)}), "(-200 0 0)");
  EXPECT_EQ(Call("M3convVec", {s, A, R, V(-100, 0, 0)}), "(0 0 50)");
  EXPECT_EQ(CallF("M3convVecF", {s, A, W, VF(-1, 0, 0.25f)}), "(-1 0 0.25)");
}

TEST_P(FrameConversionTest, Refusals) {
  int32_t a = Shell(), gone = Shell();
  // The script still holds the handle of the deleted node, so the natives must notice that nothing
  // is behind it.
  Call("M3delObj", {S3d(), Arg::Held(gone)});
  for (const char* native : {"M3convVrt", "M3convVec"}) {
    EXPECT_EQ(Call(native, {S3d(), Arg::Held(a), Arg::Held(gone), V(1, 2, 3)}), "nil") << native;
    EXPECT_EQ(Call(native, {S3d(), Arg::Held(gone), Arg::Held(a), V(1, 2, 3)}), "nil") << native;
    EXPECT_EQ(Call(native, {S3d(), Arg::Held(a), Arg::Held(a), kNilArg}), "nil") << native;
    EXPECT_EQ(Call(native, {kNilArg, Arg::Held(a), Arg::Held(a), V(1, 2, 3)}), "nil") << native;
  }
  // A target of scale 0 has no inverse; the answer is whatever that gives.
  Call("M3setObjScale", {S3d(), Arg::Held(a), I(0)});
  EXPECT_NE(Call("M3convVrt", {S3d(), Arg::Held(a), Arg::Held(a), V(1, 2, 3)}), "nil");
}

INSTANTIATE_NATIVE_TEST(FrameConversionTest);

}  // namespace
