// The YUV lookup table, the I420 conversion through it, the frame buffer
// sizes and the format names.
#include "avmedia/real/yuv_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Bgr {
  int blue, green, red;
};

Bgr Entry(int y, int u, int v) {
  const uint8_t* e = YuvTable() + 3 * (((y / 4) * 128 + u / 2) * 128 + v / 2);
  return {e[0], e[1], e[2]};
}

class YuvFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(BuildYuvTable(), 0); }
};

TEST_F(YuvFrameTest, TableEntries) {
  const uint8_t* first = YuvTable();
  ASSERT_EQ(BuildYuvTable(), 0);
  EXPECT_EQ(YuvTable(), first) << "built once";
  struct Case {
    int y, u, v;
    Bgr want;
  } cases[] = {
      {16, 128, 128, {0, 0, 0}},         // black
      {236, 128, 128, {255, 255, 255}},  // y = 256 clamps
      {0, 128, 128, {0, 0, 0}},          // y = -18 clamps
      {128, 128, 128, {130, 130, 130}},  // y = (112 * 255) / 219 = 130
      // y = 130, u = 0, v = (126 * 127) / 112 = 142: red 329 clamps,
      // green 130 - 101.43 + 0.5 = 29, blue 130.5
      {128, 128, 254, {130, 29, 255}},
      // u = (-128 * 127) / 112 = -145: blue clamps to 0, green 130 + 49.8
      {128, 0, 128, {0, 180, 130}},
  };
  for (const Case& c : cases) {
    const Bgr got = Entry(c.y, c.u, c.v);
    EXPECT_EQ(got.blue, c.want.blue) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(got.green, c.want.green) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(got.red, c.want.red) << c.y << " " << c.u << " " << c.v;
  }
}

TEST_F(YuvFrameTest, ConvertsPlanesTopRowFirst) {
  // 4 x 2: luma ramps, each 2 x 2 block has its own chroma.
  const std::vector<uint8_t> image = {16,  236, 128, 129,  // Y row 0
                                      131, 130, 16,  236,  // Y row 1
                                      128, 0,              // U
                                      254, 128};           // V
  std::vector<uint8_t> out(3 * 4 * 2, 0xEE);
  ASSERT_TRUE(ConvertI420(image.data(), image.size(), 4, 2, out.data()));
  const int luma[8] = {16, 236, 128, 129, 131, 130, 16, 236};
  for (int p = 0; p < 8; ++p) {
    const int block = (p % 4) / 2;
    const int u = block ? 0 : 128, v = block ? 128 : 254;
    // Low two bits of each component do not matter.
    const Bgr want = Entry(luma[p] & 0xFC, u & 0xFC, v & 0xFC);
    EXPECT_EQ(out[3 * p], want.blue) << p;
    EXPECT_EQ(out[3 * p + 1], want.green) << p;
    EXPECT_EQ(out[3 * p + 2], want.red) << p;
  }
  EXPECT_EQ(out[3 * 6], 0);  // Y 16, U 0, V 128: blue clamps
  // 128 and 129, 131 and 130 share a colour in the same block.
  EXPECT_EQ(out[3 * 2 + 1], out[3 * 3 + 1]);
}

TEST_F(YuvFrameTest, OddSizesReadRoundedUpChromaPlanes) {
  // 3 x 3: chroma planes of 2 x 2; the last column and row use the last sample.
  std::vector<uint8_t> image(9, 128);
  const uint8_t u[4] = {128, 128, 128, 0}, v[4] = {128, 128, 128, 128};
  image.insert(image.end(), u, u + 4);
  image.insert(image.end(), v, v + 4);
  ASSERT_EQ(image.size(), I420ImageBytes(3, 3));
  std::vector<uint8_t> out(27);
  ASSERT_TRUE(ConvertI420(image.data(), image.size(), 3, 3, out.data()));
  EXPECT_EQ(out[3 * 8], 0) << "bottom right pixel takes U 0";
  EXPECT_EQ(out[3 * 8 + 1], 180);
  EXPECT_EQ(out[3 * 4], 130) << "centre pixel takes grey";
}

TEST_F(YuvFrameTest, RefusesShortImagesAndEmptySizes) {
  std::vector<uint8_t> image(I420ImageBytes(4, 4) - 1, 128);
  std::vector<uint8_t> out(48, 0xEE);
  struct Case {
    size_t bytes;
    int32_t width, height;
  } cases[] = {{image.size(), 4, 4}, {image.size(), 0, 4}, {image.size(), 4, -2}};
  for (const Case& c : cases) EXPECT_FALSE(ConvertI420(image.data(), c.bytes, c.width, c.height, out.data()));
  EXPECT_EQ(out, std::vector<uint8_t>(48, 0xEE));
}

// Bottom-up rows in, I420 out and back through the table: each colour
// within the table's rounding, rows turned top first, odd edges kept.
TEST_F(YuvFrameTest, BottomUpBgrRoundTripsThroughI420) {
  struct Case {
    int width, height;
    std::vector<Bgr> top_first;  // uniform 2 x 2 blocks, so chroma is exact
  } cases[] = {
      {2, 2, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {2, 2, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
      {2,
       4,
       {{200, 80, 30},
        {200, 80, 30},
        {200, 80, 30},
        {200, 80, 30},
        {10, 120, 250},
        {10, 120, 250},
        {10, 120, 250},
        {10, 120, 250}}},
      {3, 1, {{40, 200, 90}, {40, 200, 90}, {120, 60, 180}}},  // the third column's chroma is its own
  };
  for (const Case& c : cases) {
    const size_t pitch = (3 * c.width + 3) & ~3;
    std::vector<uint8_t> rows(pitch * c.height, 0xEE);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const Bgr& p = c.top_first[y * c.width + x];
        uint8_t* out = &rows[(c.height - 1 - y) * pitch + 3 * x];
        out[0] = p.blue, out[1] = p.green, out[2] = p.red;
      }
    std::vector<uint8_t> image(I420ImageBytes(c.width, c.height));
    ConvertBottomUpBgrToI420(rows.data(), pitch, c.width, c.height, image.data());
    std::vector<uint8_t> back(3 * c.width * c.height);
    ASSERT_TRUE(ConvertI420(image.data(), image.size(), c.width, c.height, back.data()));
    for (size_t i = 0; i < c.top_first.size(); ++i) {
      const Bgr& want = c.top_first[i];
      const int got[3] = {back[3 * i], back[3 * i + 1], back[3 * i + 2]};
      const int wanted[3] = {want.blue, want.green, want.red};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], wanted[k], 10) << c.width << "x" << c.height << " pixel " << i;
    }
  }
}

TEST(RealFrameSizes, RowsPadByThreeWidthModFour) {
  EXPECT_EQ(RealFrameBytes(3, 1), 10u);
  EXPECT_EQ(RealFrameBytes(3, 2), 20u);
  EXPECT_EQ(RealFrameBytes(320, 240), 960u * 240u);
  EXPECT_EQ(RealFrameBytes(0, 5), 0u);
  EXPECT_EQ(I420ImageBytes(4, 2), 12u);
}

TEST(RealFormatNames, CodesAndFourCharacters) {
  EXPECT_EQ(FourCc("I420"), 0x30323449u);
  struct Case {
    uint32_t code;
    const char* name;
  } cases[] = {{0, "REAL FORMAT RMA_RGB"},
               {3, "REAL FORMAT RMA_BITFIELDS"},
               {FourCc("BGR "), "REAL FORMAT RMA_RGB24_ID"},
               {FourCc("I420"), "REAL FORMAT RMA_I420"},
               {FourCc("2VUY"), "REAL FORMAT RMA_YUV420_ID"},
               {FourCc("UYVY"), "REAL FORMAT RMA_UYVY"},
               {4, "REAL FORMAT unknown"},
               {FourCc("NV12"), "REAL FORMAT unknown"}};
  for (const Case& c : cases) EXPECT_EQ(RealFormatName(c.code), c.name) << c.code;
  EXPECT_EQ(FourCcText(FourCc("I420")), "I420");
  EXPECT_EQ(FourCcText(3), "\x03...");
}

}  // namespace
