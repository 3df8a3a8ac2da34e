// The software renderer: its shade tables and span fillers on hand-made
// polygons, the clipped line, and whole frames of scene texts whose pixels
// the lighting and traversal rules predict.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/material.h"
#include "soft_frame_fixture.h"

namespace {

int Shade(int step, int level, int channel, int value) {
  return ShadeBlock(step)[level * 1024 + channel * 256 + value];
}

TEST_F(SoftFrameTest, ShadeTablesLightAndFogEachByte) {
  struct Case {
    int step, level, channel, value, expected;
  } cases[] = {
      {0, 31, 0, 100, 100},
      {0, 31, 2, 255, 255},
      {0, 63, 1, 100, 228},
      {0, 63, 1, 200, 255},
      {0, 0, 1, 100, 0},
      {0, 0, 1, 200, 76},
      {0, 0, 0, 0, 0},
      {0, 63, 2, 0, 0},
      // White fog until a clearing frame: step 15 is (t + 15 x 255) >> 4.
      {15, 31, 0, 100, (100 + 15 * 255) >> 4},
      {8, 31, 0, 0, (8 * 255) >> 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shade(c.step, c.level, c.channel, c.value), c.expected)
        << c.step << " " << c.level << " " << c.channel << " " << c.value;
  SetFogColor(0x102030);  // blue 0x30 in channel 0, red 0x10 in channel 2
  EXPECT_EQ(Shade(15, 31, 0, 100), (100 + 15 * 0x30) >> 4);
  EXPECT_EQ(Shade(15, 31, 2, 100), (100 + 15 * 0x10) >> 4);
  EXPECT_EQ(Shade(0, 31, 2, 100), 100);
}

// One scanline of 40 pixels: the row, its depth entries and a polygon
// whose edges span it with even light and depth.
struct Scanline {
  static constexpr int kWidth = 40;
  uint8_t row[kWidth * 3];
  float depth[kWidth + 2] = {};
  SoftPolygon p;
  std::vector<uint8_t> texels;
  Scanline(int32_t x0, int32_t x1, int texWidth, int texHeight) {
    std::memset(row, 200, sizeof row);
    p.left.x = static_cast<float>(x0), p.right.x = static_cast<float>(x1);
    p.left.w = p.right.w = 0.5f;
    p.left.light = p.right.light = 31;
    p.shade = ShadeBlock(0);
    p.texWidth = texWidth, p.texHeight = texHeight;
    // Texel (c, r): red 4c, green 100, blue 4r.
    texels.resize(static_cast<size_t>(texWidth * texHeight * 3));
    for (int r = 0; r < texHeight; r++)
      for (int c = 0; c < texWidth; c++) {
        uint8_t* t = texels.data() + 3 * (r * texWidth + c);
        t[0] = static_cast<uint8_t>(4 * c), t[1] = 100, t[2] = static_cast<uint8_t>(4 * r);
      }
    p.texels = texels.data();
    // u spans one texel per pixel: 65536 / width per pixel.
    p.left.uw = 0, p.right.uw = static_cast<float>(x1 - x0) * 256.0f / static_cast<float>(texWidth) * 0.5f;
    p.left.vw = p.right.vw = 0;
  }
  void Fill(SpanFiller f, int32_t x0, int32_t x1) { f(row, depth, 0, &p, x0, x1, 0.5f, 0.5f, 0); }
  int Red(int x) const { return row[3 * x + 2]; }
  int Green(int x) const { return row[3 * x + 1]; }
};

TEST_F(SoftFrameTest, TexturedSpansRunSixteenPixelsThenTheTail) {
  // 17 pixels: one run of 16 and a tail of 1, each on its own texel.
  Scanline s(0, 17, 32, 32);
  s.Fill(SpanFillTextured, 0, 17);
  for (int x = 0; x < 17; x++) EXPECT_EQ(s.Red(x), 4 * x) << x;
  EXPECT_EQ(s.Green(17), 200);  // the end is not drawn
  EXPECT_EQ(s.depth[16], 0.5f);
}

TEST_F(SoftFrameTest, TexturesOfSizesOutsideTheSixteenDrawNothing) {
  for (auto [w, h] : {std::pair{100, 100}, {32, 16}, {64, 256}, {2048, 1024}}) {
    Scanline s(0, 20, w, h);
    s.Fill(SpanFillTextured, 0, 20);
    EXPECT_EQ(s.Green(5), 200) << w << "x" << h;
  }
  for (auto [w, h] : {std::pair{32, 64}, {1024, 512}, {64, 32}}) {
    Scanline s(0, 20, w, h);
    s.Fill(SpanFillTextured, 0, 20);
    EXPECT_EQ(s.Green(5), 100) << w << "x" << h;
  }
}

TEST_F(SoftFrameTest, KeyedTexelsLeaveThePixelAndItsDepth) {
  Scanline s(0, 16, 32, 32);
  // The key is texel column 2's colour: red 8, green 100, blue 0.
  s.p.colour = 8 | 100 << 8;
  s.Fill(SpanFillTexturedTranslucentLow, 0, 16);
  EXPECT_EQ(s.Red(2), 200);
  EXPECT_EQ(s.depth[2], 0.0f);
  EXPECT_EQ(s.Red(3), 12);
  EXPECT_EQ(s.depth[3], 0.5f);
}

TEST_F(SoftFrameTest, BlendedTexelsHalveWithThePixelAndWriteNoDepth) {
  Scanline s(0, 16, 32, 32);
  s.p.colour = -1;  // no texel is keyed
  s.Fill(SpanFillTexturedTranslucentHigh, 0, 16);
  EXPECT_EQ(s.Green(4), (100 + 200) >> 1);
  EXPECT_EQ(s.depth[4], 0.0f);
  // A second blended span behind the first still blends over it.
  s.Fill(SpanFillTexturedTranslucentHigh, 0, 16);
  EXPECT_EQ(s.Green(4), (100 + 150) >> 1);
}

TEST_F(SoftFrameTest, FlatAndRampSpansTestDepth) {
  Scanline s(0, 10, 32, 32);
  s.p.colour = 0x102030;
  s.depth[3] = 0.75f;  // nearer than the span
  s.Fill(SpanFillFlat, 0, 10);
  EXPECT_EQ(s.Red(2), 0x10);
  EXPECT_EQ(s.row[6], 0x30);
  EXPECT_EQ(s.Red(3), 200);
  // A colour above 0xFFFFFF draws nothing.
  Scanline t(0, 10, 32, 32);
  t.p.colour = 0x1000000;
  t.Fill(SpanFillFlat, 0, 10);
  EXPECT_EQ(t.Red(2), 200);
  // The ramp blends what is there, writes no depth, and needs no light.
  std::vector<uint8_t> ramp(1024);
  BuildColorRamp(0x000000, 64, ramp.data());
  t.p.shade = ramp.data();
  t.p.left.x = t.p.right.x = 0;
  t.Fill(SpanFillRamp, 0, 10);
  EXPECT_EQ(t.Red(2), 200 * 64 >> 8);
  EXPECT_EQ(t.depth[2], 0.0f);
}

TEST_F(SoftFrameTest, LinesAreClippedToColumnsAndRowsFromOne) {
  SoftBitmap b(16, 8);
  DrawClippedLine(b.view, -8 - 10, 5, 8 + 10, 5, 0x0000ff);
  for (int x = 1; x < 16; x++) EXPECT_EQ(b.At(x, 8 - 5), (std::array<int, 3>{255, 0, 0})) << x;
  EXPECT_EQ(b.At(0, 3), (std::array<int, 3>{0, 0, 0}));
  // A steep line is drawn row by row; one below every row draws nothing.
  DrawClippedLine(b.view, 0, -20, 0, 20, 0xff0000);
  for (int y = 1; y < 8; y++) EXPECT_EQ(b.At(8, y)[2], 255) << y;
  EXPECT_EQ(b.At(8, 0)[2], 0);
  SoftBitmap c(16, 8);
  DrawClippedLine(c.view, -5, -3, 5, -1, 0xffffff);
  EXPECT_EQ(c.pixels, std::vector<uint8_t>(c.pixels.size(), 0));
}

// A camera at the root with a 64 x 64 viewport; its children the body.
std::string UnderCamera(const std::string& materials, const std::string& body, const std::string& angles = "0 0 0",
                        const std::string& depth = "10 6000 5000") {
  return materials + "camera C {\n0 0 -600 " + angles + "\n32 32 32 32\n" + depth + "\n" + body + "}\n";
}
// A square of the given half side facing the camera at a distance.
std::string Square(const std::string& material, int half = 100, int distance = 500, const std::string& angles = "0 0 0",
                   const std::string& x = "0") {
  const std::string h = std::to_string(half);
  return "mesh Q {\n" + x + " 0 " + std::to_string(distance) + " " + angles + "\n-" + h + " -" + h + " 0\n" + h + " -" +
         h + " 0\n" + h + " " + h + " 0\n-" + h + " " + h + " 0\n" + material + "\n0 1 2 3\n}\n";
}
const char kGrey[] = "material M {\ncolor 0x808080\n}\n";

TEST_F(SoftFrameTest, LightLevelsOfTheDefaultLightAndOfLightsBehind) {
  struct Case {
    const char* name;
    std::string scene;
    int expected;  // the grey's bytes at the centre
  } cases[] = {
      // Towards the default light: level 31; the camera turned round to
      // face it from behind: level 11.
      {"default towards", UnderCamera(kGrey, Square("M")), 128},
      {"default away", UnderCamera(kGrey, Square("M"), "0 32768 0"), 128 - 80},
      // A para light from behind darkens below 31; an omni light behind
      // the face adds its ambient level only.
      {"para behind", UnderCamera(kGrey, "light L {\n0 0 0 0 32768 0\npara 0 24\n}\n" + Square("M")), 128 - 96},
      {"para in front", UnderCamera(kGrey, "light L {\n0 0 0 0 0 0\npara 2 20\n}\n" + Square("M")), 128 + 88},
      {"omni behind", UnderCamera(kGrey, "light L {\n0 0 900 0 0 0\nomni 8 60 150\n}\n" + Square("M")), 128 + 32},
      {"unlit", UnderCamera("material M {\ncolor 0x808080\ntype NOLIGHT\n}\n", Square("M")), 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionReset(session_.get());
    Load(c.scene);
    SoftBitmap b(kSize, kSize);
    Frame(b);
    for (int channel : b.At(32, 32)) EXPECT_NEAR(channel, c.expected, 4);
  }
}

TEST_F(SoftFrameTest, TraversalEdges) {
  const std::string unlit = "material M {\ncolor 0x00ff00\ntype NOLIGHT\n}\n";
  // A square larger than the view: it enters at the top row; the last
  // column (screen X = 31) is never filled.
  Load(UnderCamera(unlit, Square("M", 800)));
  SoftBitmap b(kSize, kSize);
  Frame(b);
  EXPECT_EQ(b.At(32, 0), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(b.At(0, 40), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(b.At(62, 40), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(b.At(63, 40), (std::array<int, 3>{255, 0, 0}));
  // Orthographic: no back face is dropped at set-up, but its clockwise
  // polygon draws nothing.
  SessionReset(session_.get());
  Load(UnderCamera(unlit, Square("M", 100, 500, "0 32768 0")));
  SoftBitmap o(kSize, kSize);
  Frame(o, 0x0000ff, true, false, true);
  EXPECT_EQ(session_->root->softPolygons.size(), 2u);
  EXPECT_EQ(o.At(32, 32), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(SoftFrameTest, NearAndFarPlanes) {
  const std::string unlit = "material M {\ncolor 0x00ff00\ntype NOLIGHT\n}\n";
  // A floor from behind the camera to far ahead: the near plane turns its
  // triangles into polygons of up to four vertices, the cut ones at w 1.
  Load(UnderCamera(unlit,
                   "mesh F {\n0 -100 0 0 0 0\n-500 0 -500\n500 0 -500\n500 0 3000\n-500 0 3000\nM\n"
                   "0 1 2 3\n}\n"));
  SoftBitmap b(kSize, kSize);
  Frame(b);
  bool four = false, cut = false;
  for (const SoftPolygon& p : session_->root->softPolygons) {
    four = four || p.vertexCount == 4;
    for (int i = 0; i < p.vertexCount; i++) cut = cut || p.vertices[i].w == 1.0f;
  }
  EXPECT_TRUE(four);
  EXPECT_TRUE(cut);
  EXPECT_EQ(b.At(32, 60), (std::array<int, 3>{0, 255, 0}));
  // Beyond the far distance nothing is set up.
  SessionReset(session_.get());
  Load(UnderCamera(unlit, Square("M", 100, 500), "0 0 0", "10 300 400"));
  Frame(b);
  EXPECT_TRUE(session_->root->softPolygons.empty());
}

TEST_F(SoftFrameTest, ClearingFogAndTheMissingTexture) {
  // A texture that is not there: the flat colour.
  Load(UnderCamera("material T {\ncolor 0xc08040\ntexture missing.bmp\ntype NOLIGHT\n}\n", Square("T")));
  SoftBitmap b(kSize, kSize);
  Frame(b, 0x000000);
  EXPECT_EQ(b.At(32, 32), (std::array<int, 3>{0x40, 0x80, 0xc0}));
  // Without clearing the last image stays under the new one.
  b.pixels[0] = 77;
  Frame(b, 0, false);
  EXPECT_EQ(b.pixels[0], 77);
  EXPECT_EQ(b.At(32, 32), (std::array<int, 3>{0x40, 0x80, 0xc0}));
  // A clear of a bitmap 5 pixels wide fills each row and leaves the fill
  // byte at its end.
  SoftBitmap narrow(5, 3);
  std::memset(narrow.pixels.data(), 0xab, narrow.pixels.size());
  Frame(narrow, 0x102030);
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 5; x++) EXPECT_EQ(narrow.At(x, y), (std::array<int, 3>{0x30, 0x20, 0x10})) << x << "," << y;
    EXPECT_EQ(narrow.pixels[static_cast<size_t>(y * narrow.pitch + 15)], 0xab);
  }
  // That clear made the fog colour; a far face is fogged towards it.
  SessionReset(session_.get());
  Load(UnderCamera("material M {\ncolor 0xffffff\ntype NOLIGHT\n}\n", Square("M", 300, 700), "0 0 0", "10 200 800"));
  Frame(b, 0x000000);
  EXPECT_LT(b.At(32, 32)[0], 255);
}

TEST_F(SoftFrameTest, ABitmapOtherThanTheViewportStaysWithinItsPixels) {
  // The viewport is 64 x 64; bitmaps narrower, lower or larger are drawn
  // into without a byte outside them.
  Load(UnderCamera("material M {\ncolor 0x00ff00\ntype NOLIGHT\n}\n", Square("M", 400)));
  for (auto [w, h] : {std::pair{20, 10}, {64, 20}, {100, 100}, {1, 1}}) {
    SoftBitmap b(w, h, 64);
    Frame(b);
    EXPECT_EQ(std::vector<uint8_t>(b.pixels.end() - 64, b.pixels.end()), std::vector<uint8_t>(64, 0xcd))
        << w << "x" << h;
  }
}

}  // namespace
