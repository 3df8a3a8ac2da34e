// The frame natives on a hardware surface: a scene text drawn through the
// camera's place, copied out and looked at; refusals and the pick answers.
#include <gtest/gtest.h>

#include "engine/material.h"
#include "engine/mesh.h"
#include "kernel/env.h"
#include "kernel/records2d.h"
#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/handles.h"
#include "platform/handles/address_table.h"

namespace {

const Arg kChannel = KivGlObjects<KivGlTest>::kChannel;

// A red unlit square before a camera with a 32 x 32 viewport, both under a
// shell: the camera's top node is the shell.
const char* kScene =
    "material M {\ncolor 0xff0000\ntype NOLIGHT\n}\n"
    "shell S {\n0 0 0 0 0 0\n"
    "camera C {\n0 0 -500 0 0 0\n16 16 16 16\n10 2000 5000\n}\n"
    "mesh Q {\n0 0 0 0 0 0\n-100 -100 0\n100 -100 0\n100 100 0\n-100 100 0\nM\n0 1 2 3\n}\n}\n";

// With the scene of a session of the kind the creator makes.
template <class Mode>
class FrameNativesOn : public KivGlObjects<Mode> {
 protected:
  // The session and its camera, kept on the stack.
  std::pair<int32_t, int32_t> SceneSession(const char* creator) {
    int32_t s3d = this->Keep(CallNative(this->m, this->N(creator), {this->kChannel, I(0), I(0), I(0), I(0), I(0)}));
    EXPECT_EQ(this->Call("M3loadString", {Arg::Held(s3d), kScene, kNilArg}), "0");
    return {s3d, this->Keep(CallNative(this->m, this->N("M3getObj"), {Arg::Held(s3d), "C"}))};
  }
};
using FrameNativesTest = FrameNativesOn<KivGlTest>;
using SoftFrameNativesTest = FrameNativesOn<KivGlSoftTest>;

TEST_P(FrameNativesTest, DrawsTheCamerasTreeIntoTheSurface) {
  EXPECT_EQ(Call("MX3hardware", {}), "1");
  int32_t s3d = Keep(CallNative(m, N("MX3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  int32_t soft = Keep(CallNative(m, N("M3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  int32_t surface = Keep(CallNative(m, N("_CRsurface"), {kChannel, I(32), I(32)}));
  ASSERT_EQ(Call("M3loadString", {Arg::Held(s3d), kScene, kNilArg}), "0");
  ASSERT_EQ(Call("M3loadString", {Arg::Held(soft), kScene, kNilArg}), "0");
  int32_t camera = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "C"}));
  int32_t softCamera = Keep(CallNative(m, N("M3getObj"), {Arg::Held(soft), "C"}));
  // Colour 0xFF0000 is blue: red in the low byte. The pick point misses.
  std::vector<Arg> frame = {Arg::Held(s3d), Arg::Held(surface), Arg::Held(camera), I(10), I(10), I(0xFF0000)};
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
  EXPECT_EQ(Call("MX3wireOrtho", {Arg::Held(soft), Arg::Held(surface), Arg::Held(softCamera), I(10), I(10), I(0)}),
            "(nil nil)");
  EXPECT_EQ(Call("MX3renderInfo", {Arg::Held(s3d), Arg::Held(camera), I(10), I(10)}), "(nil nil nil nil nil)");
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
    EXPECT_EQ(Call("MX3render", {Arg::Held(s3d), Arg::Held(surface), Arg::Held(camera), I(10), I(10), I(0xFF0000)}),
              "nil");
  int32_t out = Keep(CallNative(m, N("_CRbitmap"), {kChannel, I(64), I(64)}));
  Call("_Surface2Bitmap", {Arg::Held(out), I(0), I(0), Arg::Held(large), I(0), I(0), I(64), I(64), kNilArg});
  // Bitmap row j holds the surface's row 62 - j from the bottom.
  EXPECT_EQ(BitmapBytes(out, 16, 62 - 16)[2], 255);  // the square's centre: red
  uint8_t* middle = BitmapBytes(out, 32, 62 - 32);   // beyond the viewport: cleared blue
  EXPECT_EQ(middle[0], 255);
  EXPECT_EQ(middle[2], 0);
}

TEST_P(FrameNativesTest, ScanlinesDrawSoftwareSessionsIntoBitmapsInHardwareMode) {
  auto [soft, camera] = SceneSession("M3create");
  auto [gl, glCamera] = SceneSession("MX3create");
  int32_t bitmap = Keep(CallNative(m, N("_CRbitmap"), {kChannel, I(32), I(32)}));
  // Colour 0xFF0000 is blue: red in the low byte.
  EXPECT_EQ(Call("M3scanline", {Arg::Held(soft), Arg::Held(bitmap), Arg::Held(camera), I(10), I(10), I(0xFF0000)}),
            "nil");
  EXPECT_EQ(BitmapBytes(bitmap, 16, 16)[2], 255);
  EXPECT_EQ(BitmapBytes(bitmap, 16, 16)[0], 0);
  EXPECT_EQ(BitmapBytes(bitmap, 1, 1)[0], 255);
  // Without a colour the bitmap is zeroed first, then drawn.
  BitmapBytes(bitmap, 1, 1)[0] = 9;
  EXPECT_EQ(Call("M3scanlinem", {Arg::Held(soft), Arg::Held(bitmap), Arg::Held(camera), I(10), I(10), kNilArg}),
            "(nil nil)");
  EXPECT_EQ(BitmapBytes(bitmap, 1, 1)[0], 9);
  EXPECT_EQ(Call("M3scanline", {Arg::Held(soft), Arg::Held(bitmap), Arg::Held(camera), I(10), I(10), kNilArg}), "nil");
  EXPECT_EQ(BitmapBytes(bitmap, 1, 1)[0], 0);
  EXPECT_EQ(BitmapBytes(bitmap, 16, 16)[2], 255);
  // Refused: an OpenGL session, nil arguments, a mesh for a camera.
  int32_t mesh = Keep(CallNative(m, N("M3getObj"), {Arg::Held(soft), "Q"}));
  for (const std::vector<Arg>& args :
       {std::vector<Arg>{Arg::Held(gl), Arg::Held(bitmap), Arg::Held(glCamera), I(0), I(0), I(0)},
        {kNilArg, Arg::Held(bitmap), Arg::Held(camera), I(0), I(0), I(0)},
        {Arg::Held(soft), kNilArg, Arg::Held(camera), I(0), I(0), I(0)},
        {Arg::Held(soft), Arg::Held(bitmap), Arg::Held(mesh), I(0), I(0), I(0)}}) {
    EXPECT_EQ(Call("M3scanline", args), "nil");
    EXPECT_EQ(Call("M3scanlinem", args), "nil");
  }
  // The square under the centre of the software frame, and the pick
  // without a frame, its bitmap not even looked at.
  EXPECT_EQ(Call("M3scanline", {Arg::Held(soft), Arg::Held(bitmap), Arg::Held(camera), I(0), I(0), kNilArg}),
            Show(m, StackGetAt(m, mesh, 0)));
  EXPECT_EQ(Call("M3scanlineInfo", {Arg::Held(soft), kNilArg, Arg::Held(camera), I(10), I(10)}),
            "(nil nil nil nil nil)");
  EXPECT_EQ(Call("M3scanlineInfo", {Arg::Held(soft), kNilArg, Arg::Held(camera), kNilArg, I(0)}), "nil");
}

// The square under the centre of the view, its face's material, and what
// the pick answers around it.
TEST_P(FrameNativesTest, PicksTheMeshUnderThePoint) {
  int32_t s3d = Keep(CallNative(m, N("MX3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  int32_t surface = Keep(CallNative(m, N("_CRsurface"), {kChannel, I(32), I(32)}));
  ASSERT_EQ(Call("M3loadString", {Arg::Held(s3d), kScene, kNilArg}), "0");
  // A second camera behind the square, turned to face its back.
  ASSERT_EQ(
      Call("M3loadString", {Arg::Held(s3d), "camera B {\n0 0 500 32768 0 0\n16 16 16 16\n10 2000 5000\n}\n", kNilArg}),
      "0");
  int32_t camera = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "C"}));
  int32_t back = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "B"}));
  int32_t mesh = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "Q"}));
  auto* session = SessionFromS3d(m, StackGetAt(m, s3d, 0));
  Value materials = BlockGetField(m, RefBlock(StackGetAt(m, s3d, 0)), S3dMaterials);
  auto* material = static_cast<EngineObject*>(session->materials.items[0]);
  int32_t mat = Keep(RefValue(FindObjectHandle(m, RefBlock(materials), material->slot)));
  const std::string q = Show(m, StackGetAt(m, mesh, 0)), hm = Show(m, StackGetAt(m, mat, 0));
  auto frame = [&](const char* native, int32_t cam, Arg x, Arg y) {
    return Call(native, {Arg::Held(s3d), Arg::Held(surface), Arg::Held(cam), x, y, I(0)});
  };
  EXPECT_EQ(frame("MX3render", camera, I(0), I(0)), q);
  EXPECT_EQ(frame("MX3renderm", camera, I(0), I(0)), "(" + q + " " + hm + ")");
  // Face 0, u 0, v 0.5 (128), depth and distance 5 engine units.
  EXPECT_EQ(frame("MX3renderEx", camera, I(0), I(0)), "(" + q + " " + hm + " 0 0 128 500 500)");
  Value f = CallNative(m, N("MX3renderExF"), {Arg::Held(s3d), Arg::Held(surface), Arg::Held(camera), I(0), I(0), I(0)});
  std::vector<float> numbers;
  for (int i = 3; i < 7; i++) numbers.push_back(ValueFloat(BlockGetField(m, RefBlock(f), i)));
  EXPECT_EQ(numbers, (std::vector<float>{0, 0.5f, 500, 500}));
  EXPECT_EQ(frame("MX3renderEx", camera, I(10), I(10)), "(nil nil nil nil nil nil nil)");
  EXPECT_EQ(frame("MX3renderEx", camera, I(0), kNilArg), "(nil nil nil nil nil nil nil)");
  EXPECT_EQ(frame("MX3renderm", back, I(0), I(0)), "(nil nil)");
  // A face without material: the node alone.
  material->refCount++;  // kept through the release pass
  auto* q_mesh = static_cast<MeshNode*>(ObjectFromH3d(m, StackGetAt(m, mesh, 0)));
  Material* kept = q_mesh->displayedTopology->faces[0].material;
  q_mesh->displayedTopology->faces[0].material = nullptr;
  EXPECT_EQ(frame("MX3renderEx", camera, I(0), I(0)), "(" + q + " nil nil nil nil nil nil)");
  q_mesh->displayedTopology->faces[0].material = kept;
  material->refCount--;
  q_mesh->clickable = 0;
  EXPECT_EQ(frame("MX3render", camera, I(0), I(0)), "nil");
  q_mesh->clickable = 1;
  // Two pixels right of the centre: in the square's perspective view, not
  // in its orthographic one (half the size); the info pick follows the
  // last frame's projection.
  EXPECT_EQ(frame("MX3render", camera, I(2), I(0)), q);
  EXPECT_EQ(Call("MX3renderInfo", {Arg::Held(s3d), Arg::Held(camera), I(2), I(0)}),
            "(" + q + " " + hm + " 80 128 500)");
  EXPECT_EQ(frame("MX3wireOrtho", camera, I(2), I(0)), "(nil nil)");
  EXPECT_EQ(Call("MX3renderInfo", {Arg::Held(s3d), Arg::Held(camera), I(2), I(0)}), "(nil nil nil nil nil)");
  EXPECT_EQ(Call("MX3renderInfo", {Arg::Held(s3d), Arg::Held(camera), I(0), I(0)}), "(" + q + " " + hm + " 0 128 500)");
  // A face nearer than the camera's near distance is no hit.
  frame("MX3render", camera, kNilArg, kNilArg);
  Call("M3setCamera", {Arg::Held(s3d), Arg::Held(camera), T({kNilArg, kNilArg, T({I(600), kNilArg, kNilArg})})});
  EXPECT_EQ(Call("MX3renderInfo", {Arg::Held(s3d), Arg::Held(camera), I(0), I(0)}), "(nil nil nil nil nil)");
}

// A pick without a frame in another tree leaves the next frame of the
// first tree its own lists: the square is drawn again.
TEST_P(FrameNativesTest, APickInAnotherTreeLeavesTheFramesListsRight) {
  int32_t s3d = Keep(CallNative(m, N("MX3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  int32_t surface = Keep(CallNative(m, N("_CRsurface"), {kChannel, I(32), I(32)}));
  ASSERT_EQ(Call("M3loadString", {Arg::Held(s3d), kScene, kNilArg}), "0");
  ASSERT_EQ(Call("M3loadString",
                 {Arg::Held(s3d),
                  "shell T {\n0 0 0 0 0 0\ncamera D {\n0 0 -500 0 0 0\n16 16 16 16\n10 2000 5000\n}\n}\n", kNilArg}),
            "0");
  int32_t camera = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "C"}));
  int32_t other = Keep(CallNative(m, N("M3getObj"), {Arg::Held(s3d), "D"}));
  std::vector<Arg> frame = {Arg::Held(s3d), Arg::Held(surface), Arg::Held(camera), kNilArg, kNilArg, I(0xFF0000)};
  Call("MX3render", frame);
  EXPECT_EQ(Call("MX3renderInfo", {Arg::Held(s3d), Arg::Held(other), I(0), I(0)}), "(nil nil nil nil nil)");
  Call("MX3render", frame);
  int32_t out = Keep(CallNative(m, N("_CRbitmap"), {kChannel, I(32), I(32)}));
  Call("_Surface2Bitmap", {Arg::Held(out), I(0), I(0), Arg::Held(surface), I(0), I(0), I(32), I(32), kNilArg});
  EXPECT_EQ(BitmapBytes(out, 16, 16)[2], 255);
}

INSTANTIATE_NATIVE_TEST(FrameNativesTest);

TEST_P(SoftFrameNativesTest, ASurfaceFrameAndABitmapScanlineDrawTheSamePicture) {
  EXPECT_EQ(Call("MX3hardware", {}), "0");
  auto [s3d, camera] = SceneSession("MX3create");
  int32_t surface = Keep(CallNative(m, N("_CRsurface"), {kChannel, I(32), I(32)}));
  int32_t bitmap = Keep(CallNative(m, N("_CRbitmap"), {kChannel, I(32), I(32)}));
  // Both pick the square at the centre.
  const std::string hit =
      Call("MX3render", {Arg::Held(s3d), Arg::Held(surface), Arg::Held(camera), I(0), I(0), I(0x00FF00)});
  EXPECT_NE(hit, "nil");
  EXPECT_EQ(Call("M3scanline", {Arg::Held(s3d), Arg::Held(bitmap), Arg::Held(camera), I(0), I(0), I(0x00FF00)}), hit);
  EXPECT_EQ(Pixels(surface, 32), Pixels(bitmap, 32));
  EXPECT_EQ(BitmapBytes(surface, 16, 16)[2], 255);
  EXPECT_EQ(BitmapBytes(surface, 1, 1)[1], 255);
  // Wire: the outline in the material's colour, the inside cleared.
  EXPECT_EQ(Call("MX3wire", {Arg::Held(s3d), Arg::Held(surface), Arg::Held(camera), I(10), I(10), I(0)}), "(nil nil)");
  EXPECT_EQ(BitmapBytes(surface, 14, 14)[2], 0);
  int lines = 0;
  for (int x = 0; x < 32; x++) lines += BitmapBytes(surface, x, 16)[2] == 255 ? 1 : 0;
  EXPECT_GE(lines, 2);
}

INSTANTIATE_NATIVE_TEST(SoftFrameNativesTest);

}  // namespace
