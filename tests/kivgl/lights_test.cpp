// The light natives: the lighting model, plain lights in 1/64 steps and
// colour lights with their cone and attenuations, what each refuses.
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/session.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"

namespace {

class LightsTest : public KivGlSessionFilesTest {
 protected:
  // The slot holds a handle, which is resolved anew at each call. The cast is unchecked, so the
  // slot must hold a light; the tests assert that the pointer is not null before using it.
  LightNode* LightAt(int32_t slot) { return static_cast<LightNode*>(ObjectFromH3d(m, StackGetAt(m, slot, 0))); }
};

TEST_P(LightsTest, LightModels) {
  // The order of the cases matters, as each read checks the set before it. -1 is refused and
  // leaves 0 in place, while 5 is accepted and reads back as 1.
  CheckNativeCases(m, {
                          {"new session", N("M3getLightModel"), {S3d()}, "1"},
                          {"classic", N("M3setLightModel"), {S3d(), I(0)}, "0"},
                          {"reads classic", N("M3getLightModel"), {S3d()}, "0"},
                          {"minus one", N("M3setLightModel"), {S3d(), I(-1)}, "nil"},
                          {"unchanged", N("M3getLightModel"), {S3d()}, "0"},
                          {"any other", N("M3setLightModel"), {S3d(), I(5)}, "0"},
                          {"reads saturated", N("M3getLightModel"), {S3d()}, "1"},
                          {"nil session", N("M3getLightModel"), {kNilArg}, "nil"},
                          {"nil session set", N("M3setLightModel"), {kNilArg, I(0)}, "nil"},
                      });
}

TEST_P(LightsTest, PlainLights) {
  struct Row {
    int32_t kind;
    Arg i2, range;
    bool made;
  };
  // What may be nil depends on the kind: omni needs a range, para and spot need the second
  // intensity, para does without a range, and ambient does without both.
  const Row rows[] = {
      {kLightPara, kNilArg, I(1), false},      {kLightOmni, I(1), kNilArg, false}, {kLightSpot, kNilArg, I(5), false},
      {kLightAmbient, kNilArg, kNilArg, true}, {kLightPara, I(3), kNilArg, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ValueIsRef(CallNative(m, N("M3createLight"), {S3d(), I(r.kind), I(16), r.i2, r.range, I(0), I(0)})),
              r.made)
        << r.kind;
  EXPECT_EQ(ShowCall(m, N("M3createLight"), {S3d(), kNilArg, I(16), I(1), I(1), I(0), I(0)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3createLight"), {S3d(), I(0), kNilArg, I(1), I(1), I(0), I(0)}), "nil");
  // Intensities are in 64ths and the range in hundredths: 32 gives 0.5, 64 gives 1.0 and 500 gives
  // 5.0.
  int32_t omni =
      Keep(CallNative(m, N("M3createLight"), {S3d(), I(kLightOmni), I(32), I(64), I(500), kNilArg, kNilArg}));
  LightNode* l = LightAt(omni);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->ambient[0], 0.5f);
  EXPECT_EQ(l->diffuse[2], 1.0f);
  EXPECT_EQ(l->range, 5.0f);
  EXPECT_EQ(l->parent, Session()->root);
  // A new light hangs directly under the session's root, as its first child.
  EXPECT_EQ(Session()->root->firstChild, l);
  EXPECT_EQ(l->name, "");
  EXPECT_EQ(ShowCall(m, N("M3getLight"), {S3d(), Arg::Held(omni)}), "(2 32 64 500 nil nil)");
  // The kind can change on an existing light, here from 2 to 3. The last two values are given as 0
  // but still read back as nil.
  EXPECT_EQ(ShowCall(m, N("M3setLight"), {S3d(), Arg::Held(omni), T({I(3), I(8), I(40), I(250), I(0), I(0)})}), "0");
  EXPECT_EQ(ShowCall(m, N("M3getLight"), {S3d(), Arg::Held(omni)}), "(3 8 40 250 nil nil)");
  EXPECT_EQ(l->intensity2, 40);
  // Plain and colour lights keep to their own natives: the colour getter and setter both answer
  // nil for a plain light.
  EXPECT_EQ(ShowCall(m, N("M3getColorLight"), {S3d(), Arg::Held(omni)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3setColorLight"), {S3d(), Arg::Held(omni), I(0), I(0), I(0), I(0), I(0), I(0), I(0)}),
            "nil");
  EXPECT_EQ(ShowCall(m, N("M3setLight"), {S3d(), Arg::Held(omni), kNilArg}), "nil");
  // A shell is a valid object but no light, so the getter must check the type behind the handle.
  int32_t shell = Keep(CallNative(m, N("M3createShell"), {S3d()}));
  EXPECT_EQ(ShowCall(m, N("M3getLight"), {S3d(), Arg::Held(shell)}), "nil");
  // The slot still holds the handle after the deletion, but it no longer resolves. The pointer l
  // must not be used from here on.
  EXPECT_EQ(ShowCall(m, N("M3delObj"), {S3d(), Arg::Held(omni)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3getLight"), {S3d(), Arg::Held(omni)}), "nil");
}

TEST_P(LightsTest, ColourLights) {
  int32_t light =
      Keep(CallNative(m, N("M3createColorLight"),
                      {S3d(), I(kLightSpot), I(0x808080), I(0xFF8000), I(0x0000FF), kNilArg, kNilArg, kNilArg}));
  LightNode* l = LightAt(light);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->plainLight, 0);
  EXPECT_EQ(l->intensity1, 32);  // (3 x 0.50196) x 21.333334, truncated
  // The second colour sets this one: (1 + 0.50196 + 0) x 21.333334 is about 32.04, truncated to
  // 32.
  EXPECT_EQ(l->intensity2, 32);
  EXPECT_EQ(l->specular[3], 1.0f);
  // The three nil arguments took the defaults 180, 100 and 0. The colours read back in decimal:
  // 0x808080 is 8421504 and 0xFF8000 is 16744448.
  EXPECT_EQ(ShowCall(m, N("M3getColorLight"), {S3d(), Arg::Held(light)}), "(3 8421504 16744448 255 180 100 0)");
  EXPECT_EQ(ShowCall(m, N("M3getLight"), {S3d(), Arg::Held(light)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3setColorLight"),
                     {S3d(), Arg::Held(light), I(kLightOmni), I(0), I(0xFFFFFF), I(0), I(30), I(50), I(7)}),
            "0");
  EXPECT_EQ(ShowCall(m, N("M3getColorLight"), {S3d(), Arg::Held(light)}), "(2 0 16777215 0 30 50 7)");
  // White gives 3 x 21.333334, which truncates to 64, the full plain intensity.
  EXPECT_EQ(l->intensity2, 64);
  // Unlike the last three values at creation, a nil colour is refused, not replaced by a default.
  CheckNativeCases(
      m, {
             {"nil colour", N("M3createColorLight"), {S3d(), I(0), I(0), kNilArg, I(0), I(0), I(0), I(0)}, "nil"},
             {"nil kind",
              N("M3setColorLight"),
              {S3d(), Arg::Held(light), kNilArg, I(0), I(0), I(0), I(0), I(0), I(0)},
              "nil"},
             {"nil session", N("M3getColorLight"), {kNilArg, Arg::Held(light)}, "nil"},
         });
  EXPECT_EQ(Session()->listsStale, 1);
}

// The TEST_P bodies above run only for the parameters instantiated here.
INSTANTIATE_NATIVE_TEST(LightsTest);

}  // namespace
