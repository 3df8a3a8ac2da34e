// The render-space natives: a tree placed in the frame of one of its nodes
// by M3calcMat, read back through the render translation and turn.
#include <gtest/gtest.h>

#include "kivgl/node_fixture.h"

namespace {

using RenderSpaceTest = NodeNativesTest;

const char* kIdentity = "((65536 0 0) (0 65536 0) (0 0 65536))";

TEST_P(RenderSpaceTest, TheNodeItselfAndItsChildren) {
  int32_t a = Shell(), c = Shell();
  Call("M3link", {S3d(), Arg::Held(c), Arg::Held(a)});
  Call("M3setObjVec", {S3d(), Arg::Held(a), V(300, -200, 700)});
  Call("M3setObjAng", {S3d(), Arg::Held(a), V(5000, -3000, 12000)});
  Call("M3setObjVec", {S3d(), Arg::Held(c), V(100, 0, 0)});
  EXPECT_EQ(Call("M3calcMat", {S3d(), Arg::Held(a)}), "0");
  EXPECT_EQ(Call("M3getObjVecRender", {S3d(), Arg::Held(a)}), "(0 0 0)");
  EXPECT_EQ(Call("M3getObjMatrixRender", {S3d(), Arg::Held(a)}), kIdentity);
  EXPECT_EQ(Call("M3getObjVecRender", {S3d(), Arg::Held(c)}), "(100 0 0)");
  // The node keeps its world scale only; its children lie at their places.
  Call("M3setObjScale", {S3d(), Arg::Held(a), I(200)});
  EXPECT_EQ(Call("M3calcMat", {S3d(), Arg::Held(a)}), "0");
  EXPECT_EQ(Call("M3getObjMatrixRender", {S3d(), Arg::Held(a)}), "((131072 0 0) (0 131072 0) (0 0 131072))");
  EXPECT_EQ(CallF("M3getObjMatrixRenderF", {S3d(), Arg::Held(c)}), "((1 0 0) (0 1 0) (0 0 1))");
  EXPECT_EQ(Call("M3getObjVecRender", {S3d(), Arg::Held(c)}), "(100 0 0)");
  EXPECT_EQ(CallF("M3getObjVecRenderF", {S3d(), Arg::Held(c)}), "(100 0 -0)");
}

// A sibling lies where it is seen from the node, in the node's axes; other
// top-level trees are not touched.
TEST_P(RenderSpaceTest, SiblingsAndOtherTrees) {
  int32_t top = Shell(), p = Shell(), q = Shell(), other = Shell();
  Call("M3link", {S3d(), Arg::Held(p), Arg::Held(top)});
  Call("M3link", {S3d(), Arg::Held(q), Arg::Held(top)});
  Call("M3setObjVec", {S3d(), Arg::Held(top), V(0, 0, 500)});
  Call("M3setObjAng", {S3d(), Arg::Held(p), V(16384, 0, 0)});
  Call("M3setObjVec", {S3d(), Arg::Held(q), V(100, 0, 0)});
  Node(other)->renderPosition[0] = 42;
  EXPECT_EQ(Call("M3calcMat", {S3d(), Arg::Held(p)}), "0");
  EXPECT_EQ(Call("M3getObjVecRender", {S3d(), Arg::Held(q)}), "(0 0 -100)");
  EXPECT_EQ(Call("M3getObjVecRender", {S3d(), Arg::Held(top)}), "(0 0 0)");
  EXPECT_EQ(Call("M3getObjMatrixRender", {S3d(), Arg::Held(q)}), "((0 0 -65536) (0 65536 0) (65536 0 0))");
  EXPECT_FLOAT_EQ(Node(other)->renderPosition[0], 42);
  EXPECT_EQ(Session()->lastTopNode, Node(top));
  EXPECT_EQ(Session()->listsStale, 0);
  Load("topo T {\n0 0 0\n100 0 0\n0 100 0\n}\n");
  for (const char* native : {"M3calcMat", "M3getObjVecRender", "M3getObjMatrixRender", "M3getObjMatrixRenderF"}) {
    EXPECT_EQ(Call(native, {S3d(), Arg::Held(Topo(0))}), "nil") << native;
    EXPECT_EQ(Call(native, {kNilArg, Arg::Held(p)}), "nil") << native;
  }
}

INSTANTIATE_NATIVE_TEST(RenderSpaceTest);

}  // namespace
