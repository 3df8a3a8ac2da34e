// The animation key natives on scenes read from text: an animation driving
// its parent, two times blended, animation trees matched by name, two
// animations mixed, the longest length and the arguments refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/animation.h"
#include "session_fixture.h"

namespace {

// The file's four numbers of the rotation of the angles (the reader negates
// the first two).
std::string Rotation(float x, float y, float z) {
  KQuat q = RotationMatrixYXZ(KVector3(x * kDegreesToRadians, y * kDegreesToRadians, z * kDegreesToRadians)).GetQuat();
  char text[96];
  std::snprintf(text, sizeof text, "%.7f %.7f %.7f %.7f", -q.x, -q.y, q.z, q.w);
  return text;
}

// Mesh-less scenes: a shell M driven by its animation A, and a rig of
// animations for a model of the same names.
std::string Scene() {
  return "shell M {\n0 0 0 0 0 0\nanim A {\nlength 100\nposition 0 0 0 0 100 100 200 300\nrotation 0 " +
         Rotation(0, 0, 0) + " 100 " + Rotation(0, 90, 0) +
         "\n}\n}\n"
         "shell Rig {\n0 0 0 0 0 0\n"
         "anim Arm {\nlength 40\nposition 0 100 0 0 40 300 0 0\nanim Hand {\nlength 120\nposition 0 0 500 0\n}\n}\n"
         "anim Tail {\nlength 10\nposition 0 900 900 900\nanim Hand {\nlength 10\nposition 0 900 0 0\n}\n}\n"
         "anim Leg {\nlength 40\nrotation 0 " +
         Rotation(0, 0, 0) + " 40 " + Rotation(0, 0, 60) +
         "\n}\n}\n"
         "shell Rig2 {\n0 0 0 0 0 0\nanim Arm {\nlength 40\nrotation 0 " +
         Rotation(0, 30, 0) +
         "\n}\n}\n"
         "shell Model {\n0 0 0 0 0 0\nshell Arm {\n0 0 0 0 0 0\nshell Hand {\n0 0 0 0 0 0\n}\n}\n"
         "shell Leg {\n700 0 0 0 0 0\nshell Hand {\n0 0 0 0 0 0\n}\n}\n}\n";
}

class AnimationNativesTest : public KivGlSessionTest {
 protected:
  void SetUp() override {
    KivGlSessionTest::SetUp();
    Load(Scene());
  }
  int32_t Obj(const char* name) { return Keep(CallNative(m, N("M3getObj"), {S3d(), name})); }
  SceneNode* Node(int32_t held) { return SceneNodeFromH3d(m, StackGetAt(m, held, 0)); }
  // The first child of that name below the node.
  static SceneNode* Below(TreeNode* n, const char* name) {
    for (TreeNode* c = n->firstChild; c != nullptr; c = c->next)
      if (c->name == name) return static_cast<SceneNode*>(c);
    return nullptr;
  }
  static void ExpectAt(const SceneNode* n, float x, float y, float z) {
    EXPECT_NEAR(n->transform.position[0], x, 1e-5f);
    EXPECT_NEAR(n->transform.position[1], y, 1e-5f);
    EXPECT_NEAR(n->transform.position[2], z, 1e-5f);
  }
};

TEST_P(AnimationNativesTest, AnAnimationDrivesItsParent) {
  int32_t mesh = Obj("M"), anim = Obj("A");
  SceneNode* node = Node(mesh);
  struct Case {
    const char* native;
    std::vector<Arg> args;
    float x, yaw;
  };
  const Case cases[] = {
      {"M3setAnimKey", {S3d(), Arg::Held(mesh), I(50)}, 0.5f, 45},
      {"M3setAnimKey", {S3d(), Arg::Held(mesh), I(150)}, 0.5f, 45},  // beyond the length: unchanged
      {"M3setAnimKey", {S3d(), Arg::Held(mesh), I(-1)}, 0.5f, 45},
      {"M3setAnimKeyF", {S3d(), Arg::Held(mesh), F(25)}, 0.25f, 22.5f},
      {"M3setAnimKey", {S3d(), Arg::Held(anim), I(100)}, 0.25f, 22.5f},  // the handle itself has no parent here
      {"M3setAnimKey2", {S3d(), Arg::Held(mesh), I(0), I(100), I(0)}, 0, 0},
      {"M3setAnimKey2", {S3d(), Arg::Held(mesh), I(0), I(100), I(255)}, 1, 90},
      {"M3setAnimKey2", {S3d(), Arg::Held(mesh), I(0), I(100), I(256)}, 0, 0},  // the low byte only
      {"M3setAnimKey2", {S3d(), Arg::Held(mesh), I(0), I(100), kNilArg}, 1, 90},
      {"M3setAnimKey2F", {S3d(), Arg::Held(mesh), F(0), F(100), F(0.5f)}, 0.5f, 45},
      {"M3setAnimKey2F", {S3d(), Arg::Held(mesh), F(0), F(50), kNilArg}, 0.5f, 45},  // nil: the second pose
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(Call(c.native, c.args), "0");
    ExpectAt(node, c.x, 2 * c.x, -3 * c.x);
    EXPECT_NEAR(node->transform.angles[1], c.yaw, 1e-3f);
    EXPECT_EQ(node->transform.scale, 1.0f);
  }
  // With a length of 200 the time 150 is taken and gives the last key.
  static_cast<AnimNode*>(Node(anim))->length = 200;
  EXPECT_EQ(Call("M3setAnimKey", {S3d(), Arg::Held(mesh), I(150)}), "0");
  ExpectAt(node, 1, 2, -3);
  EXPECT_EQ(node->transform.dirty, 1);
}

TEST_P(AnimationNativesTest, TreesMatchedByName) {
  int32_t rig = Obj("Rig"), model = Obj("Model");
  TreeNode* top = Node(model);
  SceneNode *arm = Below(top, "Arm"), *leg = Below(top, "Leg");
  SceneNode *hand = Below(arm, "Hand"), *otherHand = Below(leg, "Hand");
  // Positions only: the arm and its hand move, the leg keeps its angles.
  EXPECT_EQ(Call("M3applyAnimKey", {S3d(), Arg::Held(rig), Arg::Held(model), I(20), I(1)}), "0");
  ExpectAt(arm, 2, 0, 0);
  ExpectAt(hand, 0, 5, 0);
  ExpectAt(otherHand, 0, 0, 0);  // a Hand elsewhere, and Tail's, are not visited
  EXPECT_EQ(leg->transform.angles[2], 0);
  EXPECT_EQ(leg->transform.position[0], 7);
  // Angles only; flags 0 change nothing and still answer 0.
  EXPECT_EQ(Call("M3applyAnimKeyF", {S3d(), Arg::Held(rig), Arg::Held(model), F(40), I(2)}), "0");
  EXPECT_NEAR(leg->transform.angles[2], 60, 1e-3f);
  ExpectAt(arm, 2, 0, 0);
  EXPECT_EQ(Call("M3applyAnimKey", {S3d(), Arg::Held(rig), Arg::Held(model), I(0), I(0)}), "0");
  ExpectAt(arm, 2, 0, 0);
  // An animation handle without children answers -1, after its own step
  // when ANIM_TOP is given.
  int32_t a = Obj("A");
  EXPECT_EQ(Call("M3applyAnimKey", {S3d(), Arg::Held(a), Arg::Held(model), I(100), I(5)}), "-1");
  ExpectAt(Node(model), 1, 2, -3);
  EXPECT_EQ(Call("M3applyAnimKey", {S3d(), Arg::Held(a), Arg::Held(model), I(50), I(1)}), "-1");
  ExpectAt(Node(model), 1, 2, -3);
}

TEST_P(AnimationNativesTest, TwoAnimationsMixed) {
  int32_t rig = Obj("Rig"), rig2 = Obj("Rig2"), model = Obj("Model");
  SceneNode* arm = Below(Node(model), "Arm");
  arm->transform.position[0] = 5;
  // Rig2's arm has no position key: the mix starts from the arm's own
  // place; its rotation (30 degrees of yaw) mixes with Rig's arm, which has
  // none and so gives the arm's own angles (0).
  EXPECT_EQ(
      Call("M3applyAnimKey2", {S3d(), Arg::Held(rig2), Arg::Held(rig), Arg::Held(model), I(0), I(20), I(51), I(-1)}),
      "0");
  EXPECT_NEAR(arm->transform.position[0], 0.8f * 5 + 0.2f * 2, 1e-4f);
  EXPECT_NEAR(arm->transform.angles[1], 24, 1e-3f);
  EXPECT_EQ(
      Call("M3applyAnimKey2F", {S3d(), Arg::Held(rig2), Arg::Held(rig), Arg::Held(model), F(0), F(20), F(1), I(1)}),
      "0");
  EXPECT_NEAR(arm->transform.position[0], 2, 1e-4f);
  EXPECT_NEAR(arm->transform.angles[1], 24, 1e-3f);
  // A time outside either length leaves the arm; no child of A answers -1.
  EXPECT_EQ(
      Call("M3applyAnimKey2", {S3d(), Arg::Held(rig2), Arg::Held(rig), Arg::Held(model), I(0), I(41), I(0), I(-1)}),
      "0");
  EXPECT_NEAR(arm->transform.position[0], 2, 1e-4f);
  int32_t a = Obj("A");
  EXPECT_EQ(Call("M3applyAnimKey2", {S3d(), Arg::Held(a), Arg::Held(a), Arg::Held(model), I(100), I(100), I(0), I(7)}),
            "-1");
  ExpectAt(Node(model), 1, 2, -3);  // the top step came first
}

TEST_P(AnimationNativesTest, LengthsAndRefusedArguments) {
  int32_t rig = Obj("Rig"), model = Obj("Model"), a = Obj("A");
  Load("material X {\n}\n");
  int32_t material = HandleOf(static_cast<EngineObject*>(Session()->materials.items[0]), S3dMaterials);
  const std::vector<NativeCase> cases = {
      {"nested lengths", N("M3getAnimLength"), {S3d(), Arg::Held(rig)}, "120"},
      {"no animation", N("M3getAnimLength"), {S3d(), Arg::Held(model)}, "0"},
      {"the handle itself", N("M3getAnimLength"), {S3d(), Arg::Held(a)}, "100"},
      {"nil branch", N("M3getAnimLength"), {S3d(), kNilArg}, "nil"},
      {"nil session", N("M3setAnimKey"), {kNilArg, Arg::Held(rig), I(0)}, "nil"},
      {"nil time", N("M3setAnimKey"), {S3d(), Arg::Held(rig), kNilArg}, "nil"},
      {"nil time 2", N("M3setAnimKey2"), {S3d(), Arg::Held(rig), I(0), kNilArg, I(0)}, "nil"},
      {"nil target", N("M3applyAnimKey"), {S3d(), Arg::Held(rig), kNilArg, I(0), I(1)}, "nil"},
      {"nil time", N("M3applyAnimKey"), {S3d(), Arg::Held(rig), Arg::Held(model), kNilArg, I(1)}, "nil"},
      {"nil B",
       N("M3applyAnimKey2"),
       {S3d(), Arg::Held(rig), kNilArg, Arg::Held(model), I(0), I(0), I(0), I(1)},
       "nil"},
      {"a material", N("M3getAnimLength"), {S3d(), Arg::Held(material)}, "nil"},
      {"a material as target", N("M3applyAnimKey"), {S3d(), Arg::Held(rig), Arg::Held(material), I(0), I(1)}, "nil"},
  };
  CheckNativeCases(m, cases);
  // Another session's nodes are refused.
  int32_t other = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  EXPECT_EQ(ShowCall(m, N("M3getAnimLength"), {Arg::Held(other), Arg::Held(rig)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3setAnimKey"), {Arg::Held(other), Arg::Held(rig), I(0)}), "nil");
}

INSTANTIATE_NATIVE_TEST(AnimationNativesTest);

}  // namespace
