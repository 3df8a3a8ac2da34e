// The engine's OpenGL side on Mesa: our GLU functions, buffer swaps, the
// camera projections and every light row read back from GL.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/capabilities.h"
#include "engine/modes.h"
#include "engine/session.h"
#include "engine/texture.h"
#include "platform/display/compose.h"
#include "platform/display/window.h"
#include "platform/gl/gl.h"
#include "platform/gl/glu.h"
#include "platform/messages/window_state.h"

namespace {

// Leaves each message to the default handling; the fixture needs a procedure only to register its
// window class.
intptr_t Plain(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return WndDefaultProc(w, message, wparam, lparam);
}

// A window with client pixels and a current context on it.
class GlEngineTest : public ::testing::Test {
 protected:
  // Each step needs the handle of the one before: window, its device context, a pixel format on
  // that, then the context, made current last. The client size is set apart from the window's
  // size, so the tests can count on 8 x 4 pixels.
  void SetUp() override {
    ASSERT_TRUE(GlAvailable());
    WndRegisterClass("gl engine test", Plain);
    WndCreateInfo info;
    info.class_name = "gl engine test";
    info.style = kStylePopup;
    info.x = info.y = 0;
    info.width = 8, info.height = 4;
    window_ = WndCreateWindow(info);
    WndSetClientSize(window_, 8, 4, 0);
    dc_ = GlGetDc(window_);
    ASSERT_TRUE(GlSetPixelFormat(dc_, 1));
    context_ = GlCreateContext(dc_, 0);
    ASSERT_TRUE(GlMakeCurrent(dc_, context_));
  }
  // Takes things down in the reverse order of SetUp. HardwareMode is shared by the tests and
  // changed by the camera test, so it goes back to 0 here.
  void TearDown() override {
    GlDeleteContext(context_);
    GlReleaseDc(window_, dc_);
    WndDestroy(window_);
    HardwareMode = 0;
  }
  WndHandle window_ = 0;
  uint32_t dc_ = 0, context_ = 0;
};

// GLU's perspective, written out.
void GluFormula(double fovy, double aspect, double n, double f, double out[16]) {
  // r is half the angle in radians. For fovy 90 the cotangent is 1, so with aspect 4/3 out[0] is
  // 0.75 and out[5] is 1. The array is column by column, as GL returns it: out[11] puts -z into w.
  double r = fovy / 2 * M_PI / 180, cot = std::cos(r) / std::sin(r);
  for (int i = 0; i < 16; i++) out[i] = 0;
  out[0] = cot / aspect, out[5] = cot, out[10] = -(f + n) / (f - n), out[11] = -1, out[14] = -2 * n * f / (f - n);
}

TEST_F(GlEngineTest, PerspectiveAndOrthoAsGluDefinesThem) {
  const GlCalls& gl = Gl();
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  // GLU multiplies onto the current matrix, so the identity has to be loaded first, here and
  // before the ortho call.
  GluPerspective(90, 4.0 / 3, 0.5, 200);
  float got[16];
  gl.GetFloatv(GL_PROJECTION_MATRIX, got);
  double want[16];
  GluFormula(90, 4.0 / 3, 0.5, 200, want);
  for (int i = 0; i < 16; i++) EXPECT_EQ(got[i], static_cast<float>(want[i])) << i;
  gl.LoadIdentity();
  // Bottom is 4 and top is 0, so y runs downwards: the scales are 2/8 = 0.25 and 2/(0 - 4) = -0.5,
  // the offsets -8/8 = -1 and -4/-4 = 1.
  GluOrtho2D(0, 8, 4, 0);
  gl.GetFloatv(GL_PROJECTION_MATRIX, got);
  EXPECT_EQ(got[0], 0.25f);
  EXPECT_EQ(got[5], -0.5f);
  EXPECT_EQ(got[12], -1.0f);
  EXPECT_EQ(got[13], 1.0f);
}

TEST_F(GlEngineTest, SwapFlipsRowsAndANewSizeKeepsTheOverlap) {
  const GlCalls& gl = Gl();
  gl.ClearColor(0, 0, 1, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  GluOrtho2D(0, 8, 0, 4);
  // With one unit to a pixel, the raster position is the lower-left corner and the 8 x 1 strip
  // fills GL's bottom row with green; the other three rows stay blue.
  gl.RasterPos2i(0, 0);
  const uint8_t green[4 * 8] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                                0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  gl.DrawPixels(8, 1, GL_RGBA, GL_UNSIGNED_BYTE, green);
  ASSERT_TRUE(GlSwapBuffers(dc_));
  Surface* pixels = WndClientPixels(window_);
  EXPECT_EQ(pixels->At(0, 3), 0x00FF00u);  // GL's bottom row is the window's last
  EXPECT_EQ(pixels->At(7, 0), 0x0000FFu);
  // Nothing is drawn after the move, so the second swap shows only what was kept: 6 of the 8
  // columns and all 4 rows. Green stays at row 3; kept from the bottom, it would be at row 5,
  // which is new and black.
  WndMove(window_, 0, 0, 6, 6, false);
  ASSERT_TRUE(GlMakeCurrent(dc_, context_));
  ASSERT_TRUE(GlSwapBuffers(dc_));
  pixels = WndClientPixels(window_);
  ASSERT_EQ(pixels->height(), 6);
  EXPECT_EQ(pixels->At(0, 3), 0x00FF00u);  // rows keep their distance from the top
  EXPECT_EQ(pixels->At(5, 0), 0x0000FFu);
  EXPECT_EQ(pixels->At(0, 5), 0x000000u);
}

TEST_F(GlEngineTest, MipmapsGoDownToOnePixel) {
  const GlCalls& gl = Gl();
  std::vector<uint8_t> image(6 * 3 * 4, 200);
  // Level 0 becomes 4 x 2, the powers of two not above 6 and 3. The next levels are 2 x 1 and 1 x
  // 1, so level 2 is the last. Every byte is 200, so averaging can't change the value read back.
  EXPECT_EQ(GluBuild2DMipmaps(GL_TEXTURE_2D, 4, 6, 3, GL_RGBA, GL_UNSIGNED_BYTE, image.data()), 0);
  GLint w = 0, h = 0;
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 1);
  uint8_t last[4] = {};
  gl.GetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, last);
  EXPECT_EQ(last[0], 200);
  // A width of 0 is refused through the return value.
  EXPECT_EQ(GluBuild2DMipmaps(GL_TEXTURE_2D, 4, 0, 3, GL_RGBA, GL_UNSIGNED_BYTE, image.data()), GL_INVALID_VALUE);
}

TEST_F(GlEngineTest, DriverTextsNeedACurrentContext) {
  ASSERT_NE(QueryGlRenderer(), nullptr);
  // llvmpipe is Mesa's software rasterizer, so this test passes only where Mesa draws with it. The
  // null check above must stop the test first, as a string can't be built from null.
  EXPECT_NE(std::string(QueryGlRenderer()).find("llvmpipe"), std::string::npos);
  EXPECT_NE(QueryGlVendor(), nullptr);
  EXPECT_NE(QueryGlVersion(), nullptr);
  EXPECT_NE(QueryGlExtensions(), nullptr);
  GlMakeCurrent(0, 0);
  EXPECT_EQ(QueryGlRenderer(), nullptr);
  EXPECT_EQ(QueryGlExtensions(), nullptr);
}

TEST_F(GlEngineTest, CameraProjectionsAndViews) {
  Session3d s(true);
  ASSERT_TRUE(SessionCreateRoot(&s));
  CameraNode c(&s);
  // Half the height over focalY is 120 / 120, which gives the half angle of 45 degrees. The x
  // scale expected is then 1 / (320 / 240) = 0.75; focalX would give 100 / 160 = 0.625, so the
  // perspective doesn't follow it.
  c.viewportWidth = 320, c.viewportHeight = 240, c.focalX = 100, c.focalY = 120;
  c.zNear = 1, c.zFar = 50;
  for (uint8_t mode : {1, 0}) {
    HardwareMode = mode;
    CameraComputePerspective(&c);
    EXPECT_FLOAT_EQ(c.halfAngle, 45);
    double want[16];
    GluFormula(2.0 * c.halfAngle, 320.0f / 240.0f, 1, 50, want);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(c.projection.m[i], static_cast<float>(want[i]), 1e-6) << int(mode) << i;
  }
  // The same floats whatever context is current, none included.
  HardwareMode = 1;
  KMatrix before = c.projection;
  // The comparison is exact here, without the tolerance used against the formula: the result may
  // not depend on GL at all.
  GlMakeCurrent(0, 0);
  CameraComputePerspective(&c);
  for (int i = 0; i < 16; i++) EXPECT_EQ(c.projection.m[i], before.m[i]);
  GlMakeCurrent(dc_, context_);
  // At the origin the view is the identity; moved to z 5 the origin is 5 ahead.
  KMatrix identity;
  for (int i = 0; i < 16; i++) EXPECT_NEAR(c.viewMatrix.m[i], identity.m[i], 1e-6);
  // The place is held twice, in the matrix and in renderPosition, and both are moved together.
  c.renderMatrix.SetTrans(0, 0, 5);
  c.renderPosition[2] = 5;
  CameraComputePerspective(&c);
  KVector3 origin;
  origin *= c.viewMatrix;
  // The sign is GL's: the eye looks down -z, so what lies ahead has a negative z.
  EXPECT_NEAR(origin.z, -5, 1e-6);
  // A scale changes neither the angles nor the view.
  KMatrix view = c.viewMatrix;
  c.renderMatrix *= 2.0f;
  // Only the axes are to stay doubled, so the corner element and the translation are put back
  // after the multiplication; renderScale states the same factor.
  c.renderMatrix.m[15] = 1, c.renderMatrix.SetTrans(0, 0, 5);
  c.renderScale = 2;
  CameraComputePerspective(&c);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(c.viewMatrix.m[i], view.m[i], 1e-6);
  c.focalX = 100, c.viewportWidth = 200;
  CameraComputeOrtho(&c);
  EXPECT_FLOAT_EQ(c.projection.m[0], 0.1f);
  // A point's own z adds nothing to its clip z, whose constant part is 1.
  EXPECT_EQ(c.projection.m[14], 1);
  EXPECT_EQ(c.projection.m[10], 0);
}

TEST_F(GlEngineTest, EveryLightRowReadsBack) {
  Session3d s(true);
  ASSERT_TRUE(SessionCreateRoot(&s));
  const GlCalls& gl = Gl();
  // GL transforms a light's position and spot direction by the modelview matrix current when they
  // are set. With the identity, the values read back are the ones handed in.
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  struct Row {
    bool plain;
    int kind;
  } rows[] = {{true, kLightAmbient},  {true, kLightPara},  {true, kLightOmni},  {true, kLightSpot},
              {false, kLightAmbient}, {false, kLightPara}, {false, kLightOmni}, {false, kLightSpot}};
  // Eight rows use lights 0 to 7, the number every OpenGL implementation has at least.
  int n = 0;
  for (const Row& r : rows) {
    LightNode l(&s);
    l.plainLight = r.plain ? 1 : 0;
    l.kind = r.kind;
    l.range = 10;
    l.spotCutoff = 40;
    l.constantAttenuation = 0.5f, l.quadraticAttenuation = 0.25f;
    // Each colour has its own channel and value, so a swap of ambient, diffuse and specular would
    // show.
    l.ambient[0] = 0.1f, l.diffuse[1] = 0.6f, l.specular[2] = 0.3f;
    l.renderMatrix.RotateYXZMatrix(0.3f, 0.4f, 0.5f);
    l.renderPosition[0] = 1, l.renderPosition[1] = 2, l.renderPosition[2] = 3;
    LightApplyGl(&l, n);
    // The index moves on here, after the light was applied, so the failure messages below count
    // rows from 1.
    GLenum light = GL_LIGHT0 + static_cast<GLenum>(n++);
    EXPECT_TRUE(gl.IsEnabled(light));
    // The third column of the matrix, the light's z axis after the rotation.
    const float* z = &l.renderMatrix.m[8];
    // One over the range squared, for the range of 10 set above; the two must change together.
    float k = 1.0f / 100;
    float pos[4], amb[4], dif[4], spe[4], dir[3], value;
    gl.GetLightfv(light, GL_POSITION, pos);
    gl.GetLightfv(light, GL_AMBIENT, amb);
    gl.GetLightfv(light, GL_DIFFUSE, dif);
    gl.GetLightfv(light, GL_SPECULAR, spe);
    gl.GetLightfv(light, GL_SPOT_DIRECTION, dir);
    bool point = r.kind == kLightOmni || r.kind == kLightSpot;
    float wpos[4] = {0, 0, 0, 1};
    if (point) wpos[0] = 1, wpos[1] = 2, wpos[2] = 3;
    // A w of 0 makes the light directional, and GL then reads x, y, z as the direction towards the
    // light. A plain light has it along +z, the other kind along -z.
    if (r.kind == kLightPara) {
      float sign = r.plain ? 1.0f : -1.0f;
      wpos[0] = sign * z[0], wpos[1] = sign * z[1], wpos[2] = sign * z[2], wpos[3] = 0;
    }
    for (int i = 0; i < 4; i++) EXPECT_NEAR(pos[i], wpos[i], 1e-6) << n << " position " << i;
    // An ambient light has to set diffuse and specular to black itself, since GL starts light 0
    // with both white.
    bool black = r.kind == kLightAmbient;
    for (int i = 0; i < 4; i++) {
      // Plain omni and spot lights take half their diffuse colour as ambient, so green 0.6 gives
      // 0.3. The other plain lights get opaque black, and lights that aren't plain keep their own
      // ambient.
      float want_amb = r.plain ? (point ? 0.5f * l.diffuse[i] : (i == 3 ? 1.0f : 0.0f)) : l.ambient[i];
      EXPECT_NEAR(amb[i], want_amb, 1e-6) << n << " ambient " << i;
      EXPECT_NEAR(dif[i], black ? (i == 3 ? 1.0f : 0.0f) : l.diffuse[i], 1e-6) << n << " diffuse " << i;
      EXPECT_NEAR(spe[i], black ? (i == 3 ? 1.0f : 0.0f) : l.specular[i], 1e-6) << n << " specular " << i;
    }
    float want_dir[3] = {0, 0, -1};
    if (r.kind == kLightSpot) want_dir[0] = -z[0], want_dir[1] = -z[1], want_dir[2] = -z[2];
    for (int i = 0; i < 3; i++) EXPECT_NEAR(dir[i], want_dir[i], 1e-6) << n << " direction " << i;
    gl.GetLightfv(light, GL_SPOT_EXPONENT, &value);
    EXPECT_EQ(value, r.kind == kLightSpot ? 1 : 0);
    gl.GetLightfv(light, GL_SPOT_CUTOFF, &value);
    // 180 means no cone. A plain spot has a fixed 30 and ignores the spotCutoff of 40.
    EXPECT_EQ(value, r.kind != kLightSpot ? 180 : r.plain ? 30 : 40);
    // GL divides the light by constant + linear * d + quadratic * d * d, and 1, 0, 0 means no
    // falloff. At the range of 10 a plain omni light divides by 0.000001 + 0.01 * 100, about 1,
    // and a plain spot by 1.01.
    float want_constant = 1, want_quadratic = 0;
    if (r.plain && r.kind == kLightOmni) want_constant = 0.0001f * k, want_quadratic = k;
    if (r.plain && r.kind == kLightSpot) want_constant = k, want_quadratic = k;
    if (!r.plain && point) want_constant = 0.5f, want_quadratic = 0.25f;
    gl.GetLightfv(light, GL_CONSTANT_ATTENUATION, &value);
    EXPECT_FLOAT_EQ(value, want_constant) << n;
    gl.GetLightfv(light, GL_LINEAR_ATTENUATION, &value);
    EXPECT_EQ(value, 0);
    gl.GetLightfv(light, GL_QUADRATIC_ATTENUATION, &value);
    EXPECT_FLOAT_EQ(value, want_quadratic) << n;
  }
}

// The filters' table: which mipmap levels exist and the pixels of level 0,
// as uploaded and after a filter change re-uploads what it reads back.
TEST_F(GlEngineTest, TextureUploadsByFilterMode) {
  const GlCalls& gl = Gl();
  std::vector<uint8_t> pixels(64 * 32 * 4);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 7);
  // Returns the width of level 1, which is 0 when that level doesn't exist, and on each call also
  // checks that level 0 still holds the original pixels.
  auto levels = [&](const Texture& t) {
    TextureBind(&t);
    GLint w1 = 0;
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w1);
    std::vector<uint8_t> back(pixels.size());
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, pixels);
    return w1;
  };
  struct Case {
    int32_t mode;
    GLint level1Width;
  } cases[] = {{-1, 32}, {0, 0}, {1, 32}, {2, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Texture t(true);
    t.filterMode = c.mode;
    t.width = 64, t.height = 32;
    // Each case needs a fresh buffer, because the upload gives it up and leaves the pointer null.
    t.uploadPixels.reset(new uint8_t[pixels.size()]);
    std::copy(pixels.begin(), pixels.end(), t.uploadPixels.get());
    TextureUpload(&t);
    ASSERT_EQ(t.hasGlName, 1);
    EXPECT_EQ(t.uploadPixels, nullptr);
    EXPECT_EQ(levels(t), c.level1Width);
    t.loaded = 1;
    // Mode 3 isn't in the table, and the call leaves the old mode in place.
    TextureSetFilter(&t, 3);
    EXPECT_EQ(t.filterMode, c.mode);
    // The uploaded buffer is gone by now, so the pixels must come back from GL. Going to mode 0
    // has to remove level 1 even where it existed, and mode 2 has to build it again from level 0:
    // case 1 reads 32, 0, 32.
    TextureSetFilter(&t, 0);
    EXPECT_EQ(levels(t), 0);
    TextureSetFilter(&t, 2);
    EXPECT_EQ(levels(t), 32);
  }
  // GL keeps an error until it is asked for, so one question after the loop covers all four cases.
  EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Without hardware the same call fills softPixels instead of a GL texture, and gives up the
  // upload buffer as well. Only the first three of the four bytes are compared.
  Texture soft(false);
  soft.width = soft.height = 1;
  soft.uploadPixels.reset(new uint8_t[4]{1, 2, 3, 4});
  TextureUpload(&soft);
  ASSERT_NE(soft.softPixels, nullptr);
  EXPECT_EQ(std::vector<int>(soft.softPixels.get(), soft.softPixels.get() + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(soft.uploadPixels, nullptr);
}

}  // namespace
