// Reports on the last frame, the session's textures, the OpenGL driver and
// the processor.
#include <gtest/gtest.h>

#include <string>

#include "kivgl/kivgl_fixture.h"
#include "platform/gl/gl.h"

namespace {

using RenderStatisticsTest = KivGlSessionFilesTest;

// A cube of 12 faces before the camera and a fan of 100 behind it.
std::string Scene() {
  // All 100 faces repeat one triangle on the same three vertices, which gives the fan a face count
  // that cannot be mistaken for the cube's.
  std::string fan = "mesh Behind {\n0 0 -2000 0 0 0\n0 0 0\n100 0 0\n0 100 0\nM\n";
  for (int i = 0; i < 100; i++) fan += "0 1 2\n";
  // The cube is written as six faces of four corners, which count as two triangles each, hence 12.
  return "material M {\n}\nshell S {\n0 0 0 0 0 0\ncamera C {\n0 0 -500 0 0 0\n16 16 16 16\n10 2000 5000\n}\n"
         "mesh K {\n0 0 0 0 0 0\n-100 -100 -100\n100 -100 -100\n100 100 -100\n-100 100 -100\n"
         "-100 -100 100\n100 -100 100\n100 100 100\n-100 100 100\nM\n"
         "0 3 2 1\n4 5 6 7\n0 1 5 4\n2 3 7 6\n1 2 6 5\n3 0 4 7\n}\n" +
         fan + "}\n}\n";
}

// The count belongs to the last frame and not to the scene: it is 0 on a new session and stays 0
// after the load until something is rendered.
TEST_P(RenderStatisticsTest, FacesOfTheCollectedMeshes) {
  EXPECT_EQ(ShowCall(m, N("M3nbUsedPolygons"), {S3d()}), "0");
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), Scene(), kNilArg}), "0");
  EXPECT_EQ(ShowCall(m, N("M3nbUsedPolygons"), {S3d()}), "0");  // no frame yet
  int32_t camera = Keep(CallNative(m, N("M3getObj"), {S3d(), "C"}));
  // This call stands in for a frame. It has nothing to report at 0 0, but it collects the meshes
  // whose faces are counted next.
  ASSERT_EQ(ShowCall(m, N("MX3renderInfo"), {S3d(), Arg::Held(camera), I(0), I(0)}), "(nil nil nil nil nil)");
  // 12 for the cube plus 100 for the fan: the mesh behind the camera is counted as well, so this
  // is not a number of visible faces.
  EXPECT_EQ(ShowCall(m, N("M3nbUsedPolygons"), {S3d()}), "112");
  CheckNativeCases(m, {
                          {"nil session", N("M3nbUsedPolygons"), {kNilArg}, "nil"},
                          {"visible polygons", N("M3nbVisiblePoly"), {S3d()}, "nil"},
                          {"visible polygons of nil", N("M3nbVisiblePoly"), {kNilArg}, "nil"},
                          {"any surface", N("MX3TestSurfaceZbuf"), {S3d()}, "1"},
                          {"nil surface", N("MX3TestSurfaceZbuf"), {kNilArg}, "nil"},
                          {"textures of nil", N("M3textureTotalSize"), {kNilArg}, "nil"},
                          {"no textures", N("M3textureTotalSize"), {S3d()}, "0"},
                      });
}

TEST_P(RenderStatisticsTest, TextureBytesDriverTextsAndProcessor) {
  Convert("-size 64x64 xc:red PNG24:", "a.png");
  Convert("-size 128x32 xc:red PNG24:", "b.png");
  int32_t gl = KeepGlSession();
  for (const char* name : {"a.png", "b.png"})
    ASSERT_NE(ShowCall(m, N("M3createTexture"), {Arg::Held(gl), name}), "nil");
  // Unloaded textures count with their sizes too.
  ASSERT_EQ(ShowCall(m, N("M3freeTexture"),
                     {Arg::Held(gl), Arg::Word(CallNative(m, N("M3getTexture"), {Arg::Held(gl), "a.png"}))}),
            "0");
  // 64 x 64 and 128 x 32 are 4096 pixels each; 8192 pixels at 4 bytes make 32768. Had the freed
  // a.png been left out, the sum would be 16384.
  EXPECT_EQ(ShowCall(m, N("M3textureTotalSize"), {Arg::Held(gl)}), "32768");
  // llvmpipe is Mesa's software renderer, so this check depends on the driver that the tests run
  // on.
  const std::string infos = ShowCall(m, N("M3videoInfos"), {});
  EXPECT_NE(infos.find("llvmpipe"), std::string::npos) << infos;
  // The driver texts can be read only while a context is current. The pair is saved here and made
  // current again below, so that what follows does not run without a context.
  const uint32_t dc = GlCurrentDc(), context = GlCurrentContext();
  GlMakeCurrent(0, 0);
  EXPECT_EQ(ShowCall(m, N("M3videoInfos"), {}), "(nil nil nil nil)");
  GlMakeCurrent(dc, context);
  EXPECT_EQ(ShowCall(m, N("_isPentium"), {}), "4");  // every x86-64 processor has SSE2
}

INSTANTIATE_NATIVE_TEST(RenderStatisticsTest);

}  // namespace
