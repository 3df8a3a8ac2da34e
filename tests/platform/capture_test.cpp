// Capture frames: YUYV and RGB24 into bottom-up blue, green, red rows, the
// synthetic pattern, nearest-neighbour scaling, and the driver list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/capture/frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(CaptureFrames, YuyvPixelsInStudioRange) {
  const struct {
    uint8_t y, u, v;
    Bytes bgr;
  } cases[] = {
      {16, 128, 128, {0, 0, 0}},  {235, 128, 128, {255, 255, 255}}, {81, 90, 240, {0, 0, 255}},
      {145, 54, 34, {0, 255, 0}}, {41, 240, 110, {255, 0, 0}},      {126, 128, 128, {128, 128, 128}},
  };
  for (const auto& c : cases) {
    Bytes in = {c.y, c.u, c.y, c.v}, frame(6);
    EXPECT_EQ(CaptureFromYuyv(in.data(), in.size(), 2, 1, frame.data()), 1);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(frame[i], c.bgr[i], 1) << int{c.y} << " " << i;
      EXPECT_EQ(frame[3 + i], frame[i]);
    }
  }
}

TEST(CaptureFrames, RowsComeBottomFirstAndShortSourcesFillWholeRows) {
  // Two rows of width 3 (a YUYV row of 8 bytes): black on top, white below.
  Bytes yuyv = {16, 128, 16, 128, 16, 128, 16, 128, 235, 128, 235, 128, 235, 128, 235, 128};
  Bytes frame(18, 7);
  EXPECT_EQ(CaptureFromYuyv(yuyv.data(), yuyv.size(), 3, 2, frame.data()), 2);
  EXPECT_EQ(frame, Bytes({255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // One row and a part: only the top row, the frame's last.
  Bytes partial(18, 7);
  EXPECT_EQ(CaptureFromYuyv(yuyv.data(), 11, 3, 2, partial.data()), 1);
  EXPECT_EQ(Bytes(partial.begin(), partial.begin() + 9), Bytes(9, 7));
  EXPECT_EQ(Bytes(partial.begin() + 9, partial.end()), Bytes(9, 0));
  // RGB24: red first becomes blue first, rows flipped; more source is ignored.
  Bytes rgb = {1, 2, 3, 4, 5, 6, 9, 9, 9};
  Bytes out(6);
  EXPECT_EQ(CaptureFromRgb24(rgb.data(), rgb.size(), 1, 2, out.data()), 2);
  EXPECT_EQ(out, Bytes({6, 5, 4, 3, 2, 1}));
}

TEST(CaptureFrames, PatternMovesFourPixelsAFrame) {
  const int32_t w = 64, h = 2;
  Bytes first(CaptureFrameBytes(w, h)), next(CaptureFrameBytes(w, h));
  CaptureTestPattern(0, w, h, first.data());
  CaptureTestPattern(1, w, h, next.data());
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 3), Bytes({255, 255, 255}));
  EXPECT_EQ(Bytes(first.begin() + 8 * 3, first.begin() + 9 * 3), Bytes({0, 255, 255}));
  for (int32_t x = 0; x + 4 < w; x++)
    EXPECT_EQ(Bytes(next.begin() + (x + 4) * 3, next.begin() + (x + 5) * 3),
              Bytes(first.begin() + x * 3, first.begin() + (x + 1) * 3));
  Bytes wrapped(CaptureFrameBytes(w, h));
  CaptureTestPattern(16, w, h, wrapped.data());  // a whole width on
  EXPECT_EQ(wrapped, first);
}

TEST(CaptureFrames, NearestNeighbourScaling) {
  // 4 x 2 pixels numbered 0 .. 7 (each pixel's bytes its number).
  Bytes in;
  for (uint8_t p = 0; p < 8; p++) in.insert(in.end(), {p, p, p});
  Bytes half(6);
  CaptureScale(in.data(), 4, 2, half.data(), 2, 1);
  EXPECT_EQ(half, Bytes({0, 0, 0, 2, 2, 2}));
  Bytes wide(3 * 8 * 3);
  CaptureScale(in.data(), 4, 2, wide.data(), 8, 3);
  EXPECT_EQ(wide[3 * 3], 1);            // x 3 of row 0 takes x 1
  EXPECT_EQ(wide[(8 * 2 + 7) * 3], 7);  // row 2 takes row 1
  EXPECT_EQ(wide[(8 * 1 + 0) * 3], 0);  // row 1 still takes row 0
}

TEST(CaptureDrivers, SyntheticDriverZero) {
  std::string name;
  setenv("VESK_CAPTURE", "pattern", 1);
  EXPECT_TRUE(CaptureDriverName(0, &name));
  EXPECT_EQ(name, "VESK test pattern");
  EXPECT_FALSE(CaptureDriverName(kCaptureDrivers, &name));
  EXPECT_FALSE(CaptureDriverName(-1, &name));
  unsetenv("VESK_CAPTURE");
}

}  // namespace
