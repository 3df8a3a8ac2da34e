// The sprite natives: creation with its sizes, material and inverted flag
// read back, texture coordinates with their clamp bytes, corner colours,
// angles, and the handles refused.
#include <gtest/gtest.h>

#include "engine/material.h"
#include "engine/node_kinds.h"
#include "session_fixture.h"

namespace {

// Checks the sprite natives both by what they answer and by the fields they leave in the
// SpriteNode. SetUp loads two materials and creates one sprite, 200 by 100 with the first
// material, which each test changes and reads back through handles kept on the stack. Sizes go in
// as hundredths of a unit and are stored as halves in whole units, texture coordinates as 255 to
// 1.0, colours as 0xRRGGBB and angles as degrees. Later steps in a test often depend on the state
// left by earlier ones, so their order matters.
class SpriteNativesTest : public KivGlSessionTest {
 protected:
  void SetUp() override {
    KivGlSessionTest::SetUp();
    Load("material M {\n}\nmaterial N {\n}\n");
    // The handles are made from the session's own list, so index 0 is M and index 1 is N, in the
    // order of the loaded text.
    mat_ = HandleOf(static_cast<Material*>(Session()->materials.items[0]), S3dMaterials);
    other_ = HandleOf(static_cast<Material*>(Session()->materials.items[1]), S3dMaterials);
    sprite_ = Keep(CallNative(m, N("M3createSprite"), {S3d(), I(200), I(100), Arg::Held(mat_), I(1)}));
  }
  // [set 1, set 2] of a getter, each set shown as a list.
  std::string Sets(const char* native) {
    Value got = CallNative(m, N(native), {S3d(), Arg::Held(sprite_)});
    // A refused call answers nil, which has no fields to read, so it is shown as it is.
    if (!ValueIsRef(got)) return Show(m, got);
    int32_t kept = Keep(got);
    // The answer is fetched from its stack slot again for each set, not held in a local across the
    // calls to Show.
    std::string first = Show(m, BlockGetField(m, RefBlock(StackGetAt(m, kept, 0)), 0), 1);
    return first + " " + Show(m, BlockGetField(m, RefBlock(StackGetAt(m, kept, 0)), 1), 1);
  }
  // Resolves the handle at each call and gives null when it leads to no object, which the first
  // test checks before using the node.
  SpriteNode* Sprite() { return static_cast<SpriteNode*>(ObjectFromH3d(m, StackGetAt(m, sprite_, 0))); }
  Arg Held(int32_t slot) const { return Arg::Held(slot); }
  int32_t mat_ = 0, other_ = 0, sprite_ = 0;
};

TEST_P(SpriteNativesTest, CreateSetAndGet) {
  SpriteNode* s = Sprite();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->parent, Session()->root);
  // 200 hundredths are 2 units, stored as a half width of 1; the height of 100 becomes 0.5 the
  // same way.
  EXPECT_EQ(s->halfWidth, 1.0f);
  EXPECT_EQ(s->halfHeight, 0.5f);
  // The sprite holds one reference to its material, which has to move along when the material is
  // changed.
  EXPECT_EQ(s->material->refCount, 1);
  EXPECT_EQ(Session()->listsStale, 1);
  std::string material = Show(m, StackGetAt(m, mat_, 0));
  // The flag went in as 1 and reads back as 0.
  EXPECT_EQ(Call("M3getSprite", {S3d(), Held(sprite_)}), "(200 100 " + material + " 0)");
  // Flag 0 reads back as 1; any other word, nil too, keeps the angle to the world.
  for (auto [flag, shown] : {std::pair{I(0), " 1)"}, std::pair{I(5), " 0)"}, std::pair{kNilArg, " 0)"}}) {
    EXPECT_EQ(Call("M3setSprite", {S3d(), Held(sprite_), I(50), I(30), Held(other_), flag}), "0");
    EXPECT_EQ(Call("M3getSprite", {S3d(), Held(sprite_)}), "(50 30 " + Show(m, StackGetAt(m, other_, 0)) + shown);
  }
  // Changing to N released the sprite's reference to M. The session's list still holds M, so its
  // count can be read at 0.
  EXPECT_EQ(static_cast<Material*>(Session()->materials.items[0])->refCount, 0);
  // The float native takes hundredths too: 3 / 100 / 2 = 0.015. Reading back multiplies again,
  // hence the tolerance on the next check.
  EXPECT_EQ(Call("M3setSpriteF", {S3d(), Held(sprite_), F(3), F(1.5f), Held(mat_), I(1)}), "0");
  EXPECT_FLOAT_EQ(s->halfWidth, 0.015f);
  Value got = CallNative(m, N("M3getSpriteF"), {S3d(), Held(sprite_)});
  EXPECT_NEAR(ValueFloat(BlockGetField(m, RefBlock(got), 0)), 3.0f, 1e-5f);
  int32_t f = Keep(CallNative(m, N("M3createSpriteF"), {S3d(), F(20), F(10), Held(mat_), I(0)}));
  EXPECT_FLOAT_EQ(static_cast<SpriteNode*>(ObjectFromH3d(m, StackGetAt(m, f, 0)))->halfWidth, 0.1f);
  EXPECT_EQ(static_cast<SpriteNode*>(ObjectFromH3d(m, StackGetAt(m, f, 0)))->roll, 0);
}

TEST_P(SpriteNativesTest, RefusedArguments) {
  // Children of the root are counted before and after, so a refused creation that still left a
  // node in the tree would show.
  int32_t before = 0;
  for (TreeNode* c = Session()->root->firstChild; c != nullptr; c = c->next) before++;
  // A second session supplies handles that are valid in themselves but belong elsewhere.
  int32_t other = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {Held(other), "material X {\n}\nshell S {\n0 0 0 0 0 0\n}\n", kNilArg}),
            "0");
  int32_t foreign =
      Keep(HandleOfObject(m, StackGetAt(m, other, 0), S3dMaterials,
                          static_cast<Material*>(SessionFromS3d(m, StackGetAt(m, other, 0))->materials.items[0])));
  // The shell is queried together with its own session below, so only its kind can be the reason
  // for the refusal.
  int32_t shell = Keep(CallNative(m, N("M3getObj"), {Held(other), "S"}));
  // Each creation or change has a single bad argument among good ones, so no other check can
  // account for its nil.
  const std::vector<NativeCase> cases = {
      {"nil material", N("M3createSprite"), {S3d(), I(1), I(1), kNilArg, I(1)}, "nil"},
      {"nil width", N("M3createSprite"), {S3d(), kNilArg, I(1), Held(mat_), I(1)}, "nil"},
      {"nil session", N("M3createSprite"), {kNilArg, I(1), I(1), Held(mat_), I(1)}, "nil"},
      // A material of another session would be freed under the sprite.
      {"foreign material", N("M3createSprite"), {S3d(), I(1), I(1), Held(foreign), I(1)}, "nil"},
      {"foreign material set", N("M3setSprite"), {S3d(), Held(sprite_), I(1), I(1), Held(foreign), I(1)}, "nil"},
      {"nil height set", N("M3setSprite"), {S3d(), Held(sprite_), I(1), kNilArg, Held(mat_), I(1)}, "nil"},
      {"not a sprite", N("M3getSprite"), {Held(other), Held(shell)}, "nil"},
      {"another session's sprite", N("M3getSprite"), {Held(other), Held(sprite_)}, "nil"},
      {"not a sprite", N("M3getSpriteTexCoord"), {Held(other), Held(shell)}, "nil"},
      {"not a sprite", N("M3setSpriteVrtColors"), {Held(other), Held(shell), kNilArg, kNilArg}, "nil"},
      {"not a sprite", N("M3getSpriteAngleF"), {Held(other), Held(shell)}, "nil"},
      {"nil angle", N("M3setSpriteAngle"), {S3d(), Held(sprite_), kNilArg}, "nil"},
  };
  CheckNativeCases(m, cases);
  int32_t after = 0;
  for (TreeNode* c = Session()->root->firstChild; c != nullptr; c = c->next) after++;
  EXPECT_EQ(after, before);
  // The refused changes asked for a width of 1 and one of them for a height of 1; the sprite must
  // keep its first size.
  EXPECT_EQ(Sprite()->halfHeight, 0.5f);
}

TEST_P(SpriteNativesTest, TextureCoordinatesAndClamps) {
  auto pair = [](int u, int v) { return T({I(u), I(v)}); };
  // The second corner's u is 510 / 255 = 2.0. That leaves the range 0 to 1, so the texture has to
  // repeat in u and the clamp is off there, while v stays within range and clamped.
  const Arg repeatedU = L({pair(0, 0), pair(510, 0), pair(510, 255), pair(0, 255)});
  EXPECT_EQ(Call("M3setSpriteTexCoord", {S3d(), Held(sprite_), repeatedU, kNilArg}), "0");
  SpriteNode* s = Sprite();
  EXPECT_NEAR(s->texCoords[1].u, 2.0f, 1e-6f);
  EXPECT_EQ(s->clampS, 0);
  EXPECT_EQ(s->clampT, 1);
  EXPECT_EQ(s->clampBisS, 1);
  // Set 2 has not been written yet and shows the corners a new sprite starts with.
  EXPECT_EQ(Sets("M3getSpriteTexCoord"), "[(0 0) (510 0) (510 255) (0 255)] [(0 0) (255 0) (255 255) (0 255)]");
  // Short lists and nil elements change nothing of their set; a fifth
  // element is ignored; set 2 alone; a short set 2 after set 1 is stored.
  const Arg three = L({pair(9, 9), pair(9, 9), pair(9, 9)});
  const Arg holed = L({pair(9, 9), kNilArg, pair(9, 9), pair(9, 9)});
  const Arg five = L({pair(0, -255), pair(255, 0), pair(255, 255), pair(0, 255), pair(7, 7)});
  EXPECT_EQ(Call("M3setSpriteTexCoord", {S3d(), Held(sprite_), three, kNilArg}), "nil");
  EXPECT_EQ(Call("M3setSpriteTexCoord", {S3d(), Held(sprite_), holed, kNilArg}), "nil");
  EXPECT_NEAR(s->texCoords[1].u, 2.0f, 1e-6f);
  // Nil for set 1 skips it without a failure. The first v of set 2 is -255, stored as -1.0, so the
  // clamp goes off in v alone.
  EXPECT_EQ(Call("M3setSpriteTexCoord", {S3d(), Held(sprite_), kNilArg, five}), "0");
  EXPECT_NEAR(s->texCoords[1].u, 2.0f, 1e-6f);
  EXPECT_EQ(s->texCoordsBis[0].v, -1.0f);
  EXPECT_EQ(s->clampBisS, 1);
  EXPECT_EQ(s->clampBisT, 0);
  // Nil here does not mean that nothing changed: set 1 has already taken the new corners, and its
  // u falls from 2.0 to 1.0, which turns the clamp on again.
  EXPECT_EQ(Call("M3setSpriteTexCoord", {S3d(), Held(sprite_), five, three}), "nil");
  EXPECT_EQ(s->texCoords[1].u, 1.0f);
  EXPECT_EQ(s->clampS, 1);
  // Floats unchanged; the clamp takes the edges 0 and 1 in.
  const Arg floats = L({T({F(0), F(0.25f)}), T({F(1), F(0.25f)}), T({F(1), F(1.5f)}), T({F(0), F(1.5f)})});
  EXPECT_EQ(Call("M3setSpriteTexCoordF", {S3d(), Held(sprite_), floats, kNilArg}), "0");
  EXPECT_EQ(s->texCoords[2].v, 1.5f);
  EXPECT_EQ(s->clampS, 1);
  EXPECT_EQ(s->clampT, 0);
  Value got = CallNative(m, N("M3getSpriteTexCoordF"), {S3d(), Held(sprite_)});
  // A list cell has its element in field 0 and the rest of the list in field 1. Two steps along
  // set 1 reach the third corner, whose field 1 is v.
  Value third = BlockGetField(m, RefBlock(BlockGetField(m, RefBlock(BlockGetField(m, RefBlock(got), 0)), 1)), 1);
  Value corner = BlockGetField(m, RefBlock(BlockGetField(m, RefBlock(third), 0)), 1);
  EXPECT_EQ(ValueFloat(corner), 1.5f);
}

TEST_P(SpriteNativesTest, CornerColoursAndAngles) {
  const Arg colours = L({I(0xFF0000), I(0x00FF00), I(0x0000FF), I(0xFFFFFF)});
  EXPECT_EQ(Call("M3setSpriteVrtColors", {S3d(), Held(sprite_), colours, kNilArg}), "0");
  // The second colour is pure green, so y carries green and x red, each scaled from 0..255 to
  // 0..1.
  EXPECT_EQ(Sprite()->colors[1].y, 1.0f);
  EXPECT_EQ(Sprite()->colors[1].x, 0.0f);
  // A nil colour word reads as white; three colours are too few.
  EXPECT_EQ(Call("M3setSpriteVrtColors", {S3d(), Held(sprite_), kNilArg, L({I(0x102030), kNilArg, I(0), I(1)})}), "0");
  EXPECT_EQ(Call("M3setSpriteVrtColors", {S3d(), Held(sprite_), L({I(0), I(0), I(0)}), kNilArg}), "nil");
  // Set 1 is still the first list, since nil skipped it and the short list was refused. 0x102030
  // comes back exactly as 1056816, so the way through floats loses nothing here.
  EXPECT_EQ(Sets("M3getSpriteVrtColors"), "[16711680 65280 255 16777215] [1056816 16777215 0 1]");
  EXPECT_EQ(Call("M3setSpriteAngle", {S3d(), Held(sprite_), I(16384)}), "0");
  // The node keeps degrees: 16384 / 65536 * 360 = 90. The float natives use radians.
  EXPECT_EQ(Sprite()->angle, 90.0f);
  EXPECT_EQ(Call("M3getSpriteAngle", {S3d(), Held(sprite_)}), "16384");
  EXPECT_NEAR(ValueFloat(CallNative(m, N("M3getSpriteAngleF"), {S3d(), Held(sprite_)})), 1.5707964f, 1e-6f);
  EXPECT_EQ(Call("M3setSpriteAngleF", {S3d(), Held(sprite_), F(-3.1415927f)}), "0");
  // Minus pi is half a turn backwards and keeps its sign; it is not turned into +32768.
  EXPECT_EQ(Call("M3getSpriteAngle", {S3d(), Held(sprite_)}), "-32768");
}

INSTANTIATE_NATIVE_TEST(SpriteNativesTest);

}  // namespace
