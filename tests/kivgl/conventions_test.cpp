// The shared steps of the 3D natives: rounding, units, colours and vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"

namespace {

// Checks the conversions between script integers and engine floats, first as plain functions over
// fixed values, then through the script stack. The native test pushes a tuple, reads it into
// floats and pushes those back, so the reading and writing directions are held against one
// another. Its values stay on the stack until its last line.
TEST(ConventionsTest, RoundHalfUpGoesUpAndSaturates) {
  struct Case {
    float in;
    int32_t out;
  } cases[] = {
      {2.5f, 3},
      {-2.5f, -2},
      {2.4f, 2},
      {-2.6f, -3},
      {0.025f * 100, 3},  // the engine x 0.025 read back
      {-0.025f * 100, -2},
      {1e20f, kScriptIntMax},
      {-1e20f, kScriptIntMin},
      {std::numeric_limits<float>::infinity(), kScriptIntMax},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfUp(c.in), c.out) << c.in;
  EXPECT_EQ(SaturatedInt(std::nan("")), 0);
  // The fraction is cut towards zero; a floor would give -8.
  EXPECT_EQ(SaturatedInt(-7.9), -7);
}

TEST(ConventionsTest, AnglesScalesAndColours) {
  // A full turn is 65536 script units, so 16384 is a quarter.
  EXPECT_EQ(ScriptAngleToDegrees(16384), 90.0f);
  EXPECT_EQ(DegreesToScriptAngle(90), 16384);
  EXPECT_FLOAT_EQ(RadiansToDegrees(1.5707964f), 90.0f);
  EXPECT_EQ(FactorToPercent(1.0f), 100);
  EXPECT_FLOAT_EQ(PercentToFactor(150), 1.5f);
  float rgb[3];
  ColorFromScript(0xFF8000, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  // The middle byte 0x80 is 128, and 128 / 255 = 0.50196; the divisor is 255, not 256.
  EXPECT_NEAR(rgb[1], 0.50196f, 1e-5);
  EXPECT_EQ(rgb[2], 0.0f);
  EXPECT_EQ(ColorToScript(rgb), 0xFF8000);
  EXPECT_EQ(ValueToFloat(FloatToValue(1.5f)), 1.5f);
}

class ConventionsNativeTest : public KivGlSoftTest {};

TEST_P(ConventionsNativeTest, ScriptVectorsCrossInHundredthsWithZNegated) {
  ASSERT_EQ(PushArg(m, T({I(150), I(0), I(100)})), 0);
  float v[3];
  ReadScriptVector(m, StackPeek(m, 0), v);
  EXPECT_FLOAT_EQ(v[0], 1.5f);
  EXPECT_EQ(v[2], -1.0f);
  ASSERT_EQ(PushScriptVector(m, v), 0);
  EXPECT_EQ(Show(m, StackPeek(m, 0)), "(150 0 100)");
  ASSERT_EQ(PushArg(m, T({F(1.5f), F(0), F(-2)})), 0);
  ReadScriptVectorF(m, StackPeek(m, 0), v);
  EXPECT_FLOAT_EQ(v[0], 0.015f);
  EXPECT_FLOAT_EQ(v[2], 0.02f);
  const float half[3] = {0.025f, -0.025f, 0};
  ASSERT_EQ(PushScriptVector(m, half), 0);
  // 0.025 x 100 = 2.5 goes up to 3, and -2.5 goes up to -2.
  EXPECT_EQ(Show(m, StackPeek(m, 0)), "(3 -2 0)");
  ASSERT_EQ(PushScriptVectorF(m, half), 0);
  EXPECT_EQ(ValueToFloat(BlockGetField(m, RefBlock(StackPeek(m, 0)), 0)), 0.025f * 100);
  // Drops the five values pushed above, one step of the top for each.
  StackSetTop(m, StackGetTop(m) + 5);
}

INSTANTIATE_NATIVE_TEST(ConventionsNativeTest);

}  // namespace
