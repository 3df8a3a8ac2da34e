// The frame natives on a hardware surface: a scene text drawn through the
// camera's place, copied out and looked at; refusals and the pick answers.
#include <gtest/gtest.h>

#include "kernel/env.h"
#include "kernel/records2d.h"
#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "platform/handles/address_table.h"

namespace {

const Arg kChannel = I(7);

class FrameNativesTest : public KivGlTest {
 protected:
  void TearDown() override {
    ObjectDestroyChannelObjects(m, kChannel.word);
    KivGlTest::TearDown();
  }
  int32_t Keep(Value v) {
    EXPECT_EQ(StackPush(m, v), 0);
    return StackGetTop(m);
  }
  std::string Call(const char* name, const std::vector<Arg>& args) { return ShowCall(m, N(name), args); }
  uint8_t* BitmapBytes(int32_t slot, int x, int y) {
    Value b = StackGetAt(m, slot, 0);
    int32_t* r = reinterpret_cast<int32_t*>(BlockData(m, RefBlock(BlockGetField(m, RefBlock(b), Handle2DRecord))));
    return AddressTableGetAs<uint8_t>(static_cast<uint32_t>(r[BitmapPixels])) + y * r[BitmapPitch] + x * 3;
  }
};

// A red unlit square before a camera with a 32 x 32 viewport, both under a
// shell: the camera's top node is the shell.
const char* kScene =
    "material M {\ncolor 0xff0000\ntype NOLIGHT\n}\n"
    "shell S {\n0 0 0 0 0 0\n"
    "camera C {\n0 0 -500 0 0 0\n16 16 16 16\n10 2000 5000\n}\n"
    "mesh Q {\n0 0 0 0 0 0\n-100 -100 0\n100 -100 0\n100 100 0\n-100 100 0\nM\n0 1 2 3\n}\n}\n";

TEST_P(FrameNativesTest, DrawsTheCamerasTreeIntoTheSurface) {
  EXPECT_EQ(Call("MX3hardware", {}), "1");
  int32_t s3d = Keep(CallNative(m, N("MX3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  int32_t soft = Keep(CallNative(m, N("M3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  int32_t surface = Keep(CallNative(m, N("_CRsurface"), {kChannel, I(32), I(32)}));
  ASSERT_EQ(Call("M3loadString", {Arg::Held(s3d), kScene, kNilArg}), "0");
  ASSERT_EQ(Call("M3loadString", {Arg::Held(soft), kScene, kNilArg}), "0");
  int32_t camera = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "C"}));
  int32_t softCamera = Keep(CallNative(m, N("M3getObj"), {Arg::Held(soft), "C"}));
  // Colour 0xFF0000 is blue: red in the low byte.
  std::vector<Arg> frame = {Arg::Held(s3d), Arg::Held(surface), Arg::Held(camera), I(0), I(0), I(0xFF0000)};
  EXPECT_EQ(Call("MX3render", frame), "nil");
  EXPECT_EQ(Call("MX3renderEx", frame), "(nil nil nil nil nil nil nil)");
  EXPECT_EQ(Call("MX3renderm", frame), "(nil nil)");
  int32_t out = Keep(CallNative(m, N("_CRbitmap"), {kChannel, I(32), I(32)}));
  Call("_Surface2Bitmap", {Arg::Held(out), I(0), I(0), Arg::Held(surface), I(0), I(0), I(32), I(32), kNilArg});
  uint8_t* centre = BitmapBytes(out, 16, 16);
  EXPECT_EQ(centre[2], 255);  // b, g, r
  EXPECT_EQ(centre[0], 0);
  uint8_t* corner = BitmapBytes(out, 1, 1);
  EXPECT_EQ(corner[0], 255);
  EXPECT_EQ(corner[2], 0);
  // Refusals: nil arguments, a software session, a mesh for a camera.
  int32_t mesh = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "Q"}));
  EXPECT_EQ(Call("MX3render", {kNilArg, Arg::Held(surface), Arg::Held(camera), I(0), I(0), I(0)}), "nil");
  EXPECT_EQ(Call("MX3renderm", {Arg::Held(s3d), kNilArg, Arg::Held(camera), I(0), I(0), I(0)}), "nil");
  EXPECT_EQ(Call("MX3renderm", {Arg::Held(s3d), Arg::Held(surface), Arg::Held(mesh), I(0), I(0), I(0)}), "nil");
  EXPECT_EQ(Call("MX3renderm", {Arg::Held(soft), Arg::Held(surface), Arg::Held(softCamera), I(0), I(0), I(0)}), "nil");
  EXPECT_EQ(Call("MX3wireOrtho", {Arg::Held(soft), Arg::Held(surface), Arg::Held(softCamera), I(0), I(0), I(0)}),
            "(nil nil)");
  EXPECT_EQ(Call("MX3renderInfo", {Arg::Held(s3d), Arg::Held(camera), I(0), I(0)}), "(nil nil nil nil nil)");
  EXPECT_EQ(Call("MX3renderInfo", {Arg::Held(s3d), Arg::Held(camera), I(0), kNilArg}), "nil");
}

TEST_P(FrameNativesTest, EachFrameTakesTheCamerasViewportWhicheverSurfaceItDrawsOn) {
  // One camera of 32 x 32 drawn on a surface of its size, then on one of
  // 64 x 64 (a context of its own): there the frame fills the lower-left
  // 32 x 32 again, not the whole surface.
  int32_t s3d = Keep(CallNative(m, N("MX3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  int32_t small = Keep(CallNative(m, N("_CRsurface"), {kChannel, I(32), I(32)}));
  int32_t large = Keep(CallNative(m, N("_CRsurface"), {kChannel, I(64), I(64)}));
  ASSERT_EQ(Call("M3loadString", {Arg::Held(s3d), kScene, kNilArg}), "0");
  int32_t camera = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "C"}));
  for (int32_t surface : {small, large})
    EXPECT_EQ(Call("MX3render", {Arg::Held(s3d), Arg::Held(surface), Arg::Held(camera), I(0), I(0), I(0xFF0000)}),
              "nil");
  int32_t out = Keep(CallNative(m, N("_CRbitmap"), {kChannel, I(64), I(64)}));
  Call("_Surface2Bitmap", {Arg::Held(out), I(0), I(0), Arg::Held(large), I(0), I(0), I(64), I(64), kNilArg});
  // Bitmap row j holds the surface's row 62 - j from the bottom.
  EXPECT_EQ(BitmapBytes(out, 16, 62 - 16)[2], 255);  // the square's centre: red
  uint8_t* middle = BitmapBytes(out, 32, 62 - 32);   // beyond the viewport: cleared blue
  EXPECT_EQ(middle[0], 255);
  EXPECT_EQ(middle[2], 0);
}

INSTANTIATE_NATIVE_TEST(FrameNativesTest);

}  // namespace
