// The transform natives: local position, angles and scale in both forms,
// moves along the node's axes and its parent's, turns about its own axes
// and added angles, and the refusals.
#include <gtest/gtest.h>

#include "kivgl/node_fixture.h"

namespace {

using TransformsTest = NodeNativesTest;

// Sets, moves and turns nodes through the natives and compares what reads back with the engine's
// NodeTransform. The two sides differ in units: positions are divided by 100 and z changes sign,
// integer angles have 65536 to a turn against the engine's degrees, and scale is a percentage. The
// F natives use the same position and scale units without rounding, but take angles in radians.
// Most steps start from the state the previous one left, so their order matters.
TEST_P(TransformsTest, SetAndReadBack) {
  int32_t a = Shell();
  Arg n = Arg::Held(a);
  EXPECT_EQ(Call("M3getObjVec", {S3d(), n}), "(0 0 0)");
  EXPECT_EQ(Call("M3getObjScale", {S3d(), n}), "100");
  EXPECT_EQ(Call("M3setObjVec", {S3d(), n, V(100, 200, 300)}), "0");
  // A reference, so the checks further down see the live transform after each call.
  const NodeTransform& t = Node(a)->transform;
  EXPECT_FLOAT_EQ(t.position[0], 1);
  EXPECT_FLOAT_EQ(t.position[2], -3);
  EXPECT_EQ(t.dirty, 1);
  EXPECT_EQ(Call("M3getObjVec", {S3d(), n}), "(100 200 300)");
  EXPECT_EQ(CallF("M3getObjVecF", {S3d(), n}), "(100 200 300)");
  EXPECT_EQ(Call("M3setObjVecF", {S3d(), n, VF(1.5f, 0, -250)}), "0");
  EXPECT_EQ(CallF("M3getObjVecF", {S3d(), n}), "(1.5 0 -250)");
  // [Y X Z]: the first element turns about Y.
  EXPECT_EQ(Call("M3setObjAng", {S3d(), n, V(16384, 0, -8192)}), "0");
  // The engine keeps the angles in the order X, Y, Z, so the first element lands in angles[1]:
  // 16384 * 360 / 65536 = 90 degrees, and -8192 gives -45 in angles[2].
  EXPECT_FLOAT_EQ(t.angles[0], 0);
  EXPECT_FLOAT_EQ(t.angles[1], 90);
  EXPECT_FLOAT_EQ(t.angles[2], -45);
  EXPECT_EQ(Call("M3getObjAng", {S3d(), n}), "(16384 0 -8192)");
  Value f = CallNative(m, N("M3getObjAngF"), {S3d(), n});
  EXPECT_EQ(BlockGetField(m, RefBlock(f), 0), FloatValue(90 * 0.017453292f));
  // A quarter turn in radians as the second element, which is X; it reads back as 16384 in the
  // integer form.
  EXPECT_EQ(Call("M3setObjAngF", {S3d(), n, VF(0, 1.5707964f, 0)}), "0");
  EXPECT_EQ(Call("M3getObjAng", {S3d(), n}), "(0 16384 0)");
  // The rows run in order on one node. The integer -1 is refused, so 0 from the row before it
  // still reads back, while -30 is accepted.
  const std::vector<std::pair<Arg, const char*>> scales = {{I(50), "50"}, {I(0), "0"}, {I(-1), "0"}, {I(-30), "-30"}};
  for (const auto& [value, back] : scales) {
    Call("M3setObjScale", {S3d(), n, value});
    EXPECT_EQ(Call("M3getObjScale", {S3d(), n}), back);
  }
  EXPECT_EQ(Call("M3setObjScale", {S3d(), n, I(-1)}), "nil");
  // Only the integer form refuses -1; as a float it is an ordinary scale of minus one percent,
  // stored as -0.01.
  EXPECT_EQ(Call("M3setObjScaleF", {S3d(), n, F(-1)}), "0");
  EXPECT_EQ(CallF("M3getObjScaleF", {S3d(), n}), "-1");
  EXPECT_FLOAT_EQ(t.scale, -0.01f);
}

TEST_P(TransformsTest, MovesAlongOwnOrParentAxes) {
  int32_t a = Shell(), big = Shell(), flat = Shell();
  Call("M3setObjAng", {S3d(), Arg::Held(a), V(16384, 0, 0)});
  EXPECT_EQ(Call("M3movObj", {S3d(), Arg::Held(a), V(0, 0, 100)}), "0");
  // After a quarter turn about Y the node's own z axis points along the parent's negative x, so
  // the whole 100 shows up there.
  EXPECT_EQ(Call("M3getObjVec", {S3d(), Arg::Held(a)}), "(-100 0 0)");
  // The Ext form ignores the node's rotation and adds 100 straight to the parent's z.
  EXPECT_EQ(Call("M3movObjExt", {S3d(), Arg::Held(a), V(0, 0, 100)}), "0");
  EXPECT_EQ(Call("M3getObjVec", {S3d(), Arg::Held(a)}), "(-100 0 100)");
  EXPECT_EQ(Call("M3movObjF", {S3d(), Arg::Held(a), VF(0, 0, 50.0f)}), "0");
  EXPECT_EQ(Call("M3getObjVec", {S3d(), Arg::Held(a)}), "(-150 0 100)");
  // Neither the scale nor its absence changes the distance moved.
  for (auto [held, scale] : {std::pair{big, 200}, std::pair{flat, 0}}) {
    Call("M3setObjAng", {S3d(), Arg::Held(held), V(16384, 0, 0)});
    // If scale counted, 200 would double the move to -200 and 0 would cancel it; both nodes must
    // end at -100.
    Call("M3setObjScale", {S3d(), Arg::Held(held), I(scale)});
    EXPECT_EQ(Call("M3movObj", {S3d(), Arg::Held(held), V(0, 0, 100)}), "0");
    EXPECT_EQ(Call("M3getObjVec", {S3d(), Arg::Held(held)}), "(-100 0 0)") << scale;
  }
}

TEST_P(TransformsTest, TurnsAboutOwnAxesOrAddsAngles) {
  int32_t a = Shell(), b = Shell(), c = Shell();
  EXPECT_EQ(Call("M3rotateObjExt", {S3d(), Arg::Held(a), V(65536, 0, 0)}), "0");
  // The Ext form adds to the stored angles as they are, so a full turn stays 65536 instead of
  // wrapping to 0.
  EXPECT_EQ(Call("M3getObjAng", {S3d(), Arg::Held(a)}), "(65536 0 0)");
  EXPECT_EQ(Call("M3rotateObjExtF", {S3d(), Arg::Held(a), VF(0, 1.5707964f, 0)}), "0");
  EXPECT_EQ(Call("M3getObjAng", {S3d(), Arg::Held(a)}), "(65536 16384 0)");
  EXPECT_EQ(Call("M3rotateObj", {S3d(), Arg::Held(b), V(65536, 0, 0)}), "0");
  // The other form works the angles out again from the resulting rotation, where a full turn can't
  // be told from none.
  EXPECT_EQ(Call("M3getObjAng", {S3d(), Arg::Held(b)}), "(0 0 0)");
  EXPECT_EQ(Call("M3rotateObj", {S3d(), Arg::Held(b), V(0, 16384, 0)}), "0");
  EXPECT_EQ(Call("M3getObjAng", {S3d(), Arg::Held(b)}), "(0 16384 0)");
  // Turned a quarter about Y, then a quarter about its own X: its nose (-Z)
  // points down; the X turn is applied in the node's frame.
  Call("M3setObjAng", {S3d(), Arg::Held(c), V(16384, 0, 0)});
  EXPECT_EQ(Call("M3rotateObjF", {S3d(), Arg::Held(c), VF(0, 1.5707964f, 0)}), "0");
  // With X at a quarter turn, Y and Z turn about the same line, so many angle triples describe
  // this rotation. The expected one puts it all in Y and leaves Z at 0.
  EXPECT_EQ(Call("M3getObjAng", {S3d(), Arg::Held(c)}), "(16384 16384 0)");
  // Angles beyond the normal ranges come back inside them.
  Call("M3setObjAng", {S3d(), Arg::Held(c), V(70000, 0, 0)});
  // Even a zero turn rewrites the angles: 70000 - 65536 = 4464.
  EXPECT_EQ(Call("M3rotateObj", {S3d(), Arg::Held(c), V(0, 0, 0)}), "0");
  EXPECT_EQ(Call("M3getObjAng", {S3d(), Arg::Held(c)}), "(4464 0 0)");
}

TEST_P(TransformsTest, Refusals) {
  // Gives a live object of the wrong kind, so a valid handle alone must not be enough for the node
  // natives.
  Load("topo T {\n0 0 0\n100 0 0\n0 100 0\n}\n");
  int32_t topo = Topo(0), a = Shell(), gone = Shell();
  // The handle is kept after the node is deleted and must be refused from here on.
  Call("M3delObj", {S3d(), Arg::Held(gone)});
  for (const char* name : {"M3setObjVec", "M3setObjAng", "M3movObj", "M3rotateObj", "M3movObjExt", "M3rotateObjExt"}) {
    EXPECT_EQ(Call(name, {S3d(), Arg::Held(topo), V(1, 2, 3)}), "nil") << name;
    EXPECT_EQ(Call(name, {S3d(), Arg::Held(gone), V(1, 2, 3)}), "nil") << name;
    EXPECT_EQ(Call(name, {S3d(), Arg::Held(a), kNilArg}), "nil") << name;
    EXPECT_EQ(Call(name, {kNilArg, Arg::Held(a), V(1, 2, 3)}), "nil") << name;
  }
  for (const char* name : {"M3getObjVec", "M3getObjAng", "M3getObjScale", "M3getObjVecF"}) {
    EXPECT_EQ(Call(name, {S3d(), Arg::Held(topo)}), "nil") << name;
    EXPECT_EQ(Call(name, {S3d(), kNilArg}), "nil") << name;
  }
  EXPECT_EQ(Call("M3setObjScaleF", {S3d(), Arg::Held(a), kNilArg}), "nil");
  // Destroying the session comes last because it ends every node; a's handle then reads as nil.
  Call("M3destroy", {S3d()});
  EXPECT_EQ(Call("M3getObjVec", {S3d(), Arg::Held(a)}), "nil");
}

INSTANTIATE_NATIVE_TEST(TransformsTest);

}  // namespace
