// A Real frame into bitmaps of its own size, larger and smaller, and the
// bytes past each bitmap row left alone.
#include "avmedia/real/frame_blit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 3 x 2 frame whose pixel (x, y) is (x, y, 9) in its three bytes.
struct Frame {
  Frame() {
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) bytes.insert(bytes.end(), {uint8_t(x), uint8_t(y), 9});
    record.frame_buffer = bytes.data();
    record.frame_bytes = static_cast<int32_t>(bytes.size());
    record.frame_width = 3;
    record.frame_height = 2;
  }
  std::vector<uint8_t> bytes;
  RealStreamRecord record;
};

TEST(RealFrameBlit, ScalesByNearestPixels) {
  struct Case {
    int32_t width, height;
    std::vector<int> xs, ys;  // the source column and row of each bitmap column and row
  } cases[] = {
      {3, 2, {0, 1, 2}, {0, 1}},
      {6, 4, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1}},
      {2, 1, {0, 1}, {0}},  // steps 384 and 512
      {4, 3, {0, 0, 1, 2}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    Frame frame;
    const int32_t pitch = 3 * c.width + 2;
    std::vector<uint8_t> pixels(pitch * c.height, 0xEE);
    BitmapView view{pixels.data(), pitch, c.width, c.height};
    BlitRealFrame(frame.record, view);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const uint8_t* p = &pixels[y * pitch + 3 * x];
        EXPECT_EQ(p[0], c.xs[x]) << c.width << "x" << c.height << " at " << x << "," << y;
        EXPECT_EQ(p[1], c.ys[y]) << c.width << "x" << c.height << " at " << x << "," << y;
        EXPECT_EQ(p[2], 9);
      }
      EXPECT_EQ(pixels[y * pitch + 3 * c.width], 0xEE) << "row padding untouched";
    }
  }
}

TEST(RealFrameBlit, NothingWithoutAWholeFrame) {
  Frame frame;
  std::vector<uint8_t> pixels(18, 0xEE);
  BitmapView view{pixels.data(), 9, 3, 2};
  RealStreamRecord no_buffer = frame.record;
  no_buffer.frame_buffer = nullptr;
  RealStreamRecord short_buffer = frame.record;
  short_buffer.frame_bytes = 17;
  RealStreamRecord resized = frame.record;
  resized.frame_width = 5;  // a new format before its first frame
  for (const RealStreamRecord* r : {&no_buffer, &short_buffer, &resized}) BlitRealFrame(*r, view);
  EXPECT_EQ(pixels, std::vector<uint8_t>(18, 0xEE));
}

}  // namespace
