// The interpolation natives: linear blends with the wrapped integer factor
// and the unbounded float one, and orientations along the shorter turn.
#include <gtest/gtest.h>

#include "kivgl/node_fixture.h"

namespace {

using InterpolationTest = NodeNativesTest;

TEST_P(InterpolationTest, Blends) {
  // The integer factor is taken modulo 256 and divided by 255: 128 gives 0.502, so 300 becomes
  // 150.6 and rounds to 151. Hence 256 acts as 0, -1 as 255 and 383 as 127; nil acts as 255 too.
  // Angles count 65536 to the turn, so 70000 comes back as 70000 - 65536 = 4464, and 32767 is just
  // under half a turn.
  const std::vector<NativeCase> cases = {
      {"M3interpVec", N("M3interpVec"), {V(0, 0, 0), V(100, 200, 300), I(128)}, "(50 100 151)"},
      {"M3interpVec", N("M3interpVec"), {V(0, 0, 0), V(100, 200, 300), I(0)}, "(0 0 0)"},
      {"M3interpVec", N("M3interpVec"), {V(0, 0, 0), V(100, 200, 300), I(255)}, "(100 200 300)"},
      {"M3interpVec", N("M3interpVec"), {V(0, 0, 0), V(100, 200, 300), I(256)}, "(0 0 0)"},
      {"M3interpVec", N("M3interpVec"), {V(0, 0, 0), V(100, 200, 300), I(-1)}, "(100 200 300)"},
      {"M3interpVec", N("M3interpVec"), {V(0, 0, 0), V(100, 200, 300), kNilArg}, "(100 200 300)"},
      {"M3interpVec", N("M3interpVec"), {V(-10, 0, 0), V(10, 0, 0), I(383)}, "(0 0 0)"},
      {"M3interpVec", N("M3interpVec"), {kNilArg, V(1, 2, 3), I(0)}, "nil"},
      {"M3interpAng", N("M3interpAng"), {V(0, 0, 0), V(0, 16384, 0), I(255)}, "(0 16384 0)"},
      {"M3interpAng", N("M3interpAng"), {V(0, 0, 0), V(0, 16384, 0), I(0)}, "(0 0 0)"},
      {"M3interpAng", N("M3interpAng"), {V(0, 0, 0), V(0, 16384, 0), I(128)}, "(0 8224 0)"},
      // The shorter way: opposite directions for opposite half turns.
      {"M3interpAng", N("M3interpAng"), {V(0, 0, 0), V(0, 32767, 0), I(128)}, "(0 16448 0)"},
      {"M3interpAng", N("M3interpAng"), {V(0, 0, 0), V(0, -32767, 0), I(128)}, "(0 -16448 0)"},
      {"M3interpAng", N("M3interpAng"), {V(0, 70000, 0), V(0, 70000, 0), I(100)}, "(0 4464 0)"},
      {"M3interpAng", N("M3interpAng"), {V(1, 2, 3), kNilArg, I(0)}, "nil"},
  };
  CheckNativeCases(m, cases);
  // The float factor is not held to 0..1. A factor of 2 goes past the end, 1 + 2 * 2 = 5 and 3 + 2
  // * -4 = -5, and -1 goes back before the start.
  EXPECT_EQ(CallF("M3interpVecF", {VF(1, 2, 3), VF(3, 6, -1), F(2.0f)}), "(5 10 -5)");
  EXPECT_EQ(CallF("M3interpVecF", {VF(1, 2, 3), VF(3, 6, -1), F(-1.0f)}), "(-1 -2 7)");
  // Angles are in radians here. The shown text is compared, so the sign of the zero counts.
  EXPECT_EQ(CallF("M3interpAngF", {VF(0, 0, 0), VF(0, 1.5707964f, 0), F(1.0f)}), "(-0 1.5708 0)");
  EXPECT_EQ(CallF("M3interpAngF", {VF(0, 0, 0), kNilArg, F(1.0f)}), "nil");
}

INSTANTIATE_NATIVE_TEST(InterpolationTest);

}  // namespace
