// The visibility range natives in both forms: the markers of an unbounded
// far bound, truncated floats, refused bounds, and what the engine then
// takes in range.
#include <gtest/gtest.h>

#include "engine/node_update.h"
#include "kivgl/node_fixture.h"

namespace {

using RangesTest = NodeNativesTest;

// Integer and float calls work on the same stored range but mark an unbounded far side
// differently: -10 in the first, -20 in the second.
TEST_P(RangesTest, SetAndReadBack) {
  int32_t a = Shell();
  Arg n = Arg::Held(a);
  EXPECT_EQ(Call("M3getObjRange", {S3d(), n}), "(0 -10)");
  EXPECT_EQ(CallF("M3getObjRangeF", {S3d(), n}), "(0 -20)");
  struct Row {
    Arg range;
    const char* back;
  };
  // The rows build on each other: a refused range leaves the last accepted one, so (900 100) is
  // read back after each bad row. A far bound below the near one is accepted.
  const std::vector<Row> rows = {{T({I(150), I(-10)}), "(150 -10)"}, {T({I(0), I(5000)}), "(0 5000)"},
                                 {T({I(900), I(100)}), "(900 100)"}, {T({I(-1), I(100)}), "(900 100)"},
                                 {T({I(0), I(-5)}), "(900 100)"},    {T({I(0), I(-20)}), "(900 100)"}};
  for (const Row& r : rows) {
    Call("M3setObjRange", {S3d(), n, r.range});
    EXPECT_EQ(Call("M3getObjRange", {S3d(), n}), r.back);
  }
  EXPECT_EQ(Call("M3setObjRange", {S3d(), n, T({I(-1), I(100)})}), "nil");
  EXPECT_EQ(Call("M3setObjRange", {S3d(), n, T({I(150), I(-10)})}), "0");
  // Stored squared and in units of a hundred: 150 becomes 1.5, and 1.5 * 1.5 is 2.25.
  EXPECT_FLOAT_EQ(Node(a)->nearRange, 2.25f);
  EXPECT_LT(Node(a)->farRange, 0);
  // Truncation comes before the marker test, so -20.7 becomes -20 and counts as unbounded.
  EXPECT_EQ(Call("M3setObjRangeF", {S3d(), n, T({F(150.9f), F(-20.7f)})}), "0");
  EXPECT_EQ(CallF("M3getObjRangeF", {S3d(), n}), "(150 -20)");
  // Truncated towards zero, -0.5 becomes 0 and passes, while -1.5 below becomes -1 and is refused.
  EXPECT_EQ(Call("M3setObjRangeF", {S3d(), n, T({F(-0.5f), F(2000.5f)})}), "0");
  EXPECT_EQ(Call("M3getObjRange", {S3d(), n}), "(0 2000)");
  EXPECT_EQ(Call("M3setObjRangeF", {S3d(), n, T({F(-1.5f), F(0)})}), "nil");
  // The integer form's marker is just a negative bound here.
  EXPECT_EQ(Call("M3setObjRangeF", {S3d(), n, T({F(0), F(-10)})}), "nil");
  EXPECT_EQ(Call("M3setObjRange", {S3d(), n, kNilArg}), "nil");
  // A topology is a valid handle but not a node, so it has no range to read.
  Load("topo T {\n0 0 0\n100 0 0\n0 100 0\n}\n");
  EXPECT_EQ(Call("M3getObjRange", {S3d(), Arg::Held(Topo(0))}), "nil");
}

// A node out of range takes its subtree along; a far bound below the near
// one is never met.
TEST_P(RangesTest, TheEngineTestsTheDistance) {
  int32_t a = Shell(), b = Shell(), c = Shell();
  Call("M3link", {S3d(), Arg::Held(b), Arg::Held(a)});
  Call("M3setObjVec", {S3d(), Arg::Held(a), V(0, 0, 4000)});
  Call("M3setObjVec", {S3d(), Arg::Held(c), V(0, 0, 4000)});
  Call("M3setObjRange", {S3d(), Arg::Held(a), T({I(0), I(5000)})});
  // At 4000 the node is nearer than 5000 and farther than 100, so it fails both bounds.
  Call("M3setObjRange", {S3d(), Arg::Held(c), T({I(5000), I(100)})});
  // Updates one node and what hangs below it, with an identity matrix and no frame drawn. b is
  // never passed in, so its flag can only come from the update of a.
  auto update = [&](int32_t held) { SceneUpdateNodeMatrix(Session()->root, nullptr, Node(held), KMatrix(), 1, true); };
  update(a);
  update(c);
  EXPECT_EQ(Node(a)->inRange, 1);
  EXPECT_EQ(Node(b)->inRange, 1);
  EXPECT_EQ(Node(c)->inRange, 0);
  // Past the far bound of 5000; b, without a range of its own, goes out with its parent.
  Call("M3setObjVec", {S3d(), Arg::Held(a), V(0, 0, 6000)});
  update(a);
  EXPECT_EQ(Node(a)->inRange, 0);
  EXPECT_EQ(Node(b)->inRange, 0);
}

INSTANTIATE_NATIVE_TEST(RangesTest);

}  // namespace
