/*
 * Converts and generates frames in the bottom-up blue, green, red layout. The two raw converters
 * first work out how many complete rows the input holds, then write each through FrameRow, which
 * turns a top-down row number into its place in the frame. Rows the input does not reach keep what
 * the frame held before.
 */
#include "platform/capture/frames.h"

#include <algorithm>
#include <cstring>

namespace {

uint8_t Clip(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One pixel from its luma and the pair's chroma (fixed point, 8 bits).
void YuvPixel(int32_t y, int32_t u, int32_t v, uint8_t* out) {
  // c carries the luma term plus 128, which is half of 256, so the shifts by 8 round. With neutral
  // chroma, y = 235 gives 65390 >> 8 = 255 and y = 16 gives 128 >> 8 = 0.
  int32_t c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
  out[0] = Clip((c + 516 * d) >> 8);
  out[1] = Clip((c - 100 * d - 208 * e) >> 8);
  out[2] = Clip((c + 409 * e) >> 8);
}

// Whole source rows present, at most the frame's height.
int32_t RowsPresent(size_t length, size_t row_bytes, int32_t height) {
  if (row_bytes == 0) return 0;
  return static_cast<int32_t>(std::min<size_t>(length / row_bytes, static_cast<size_t>(height)));
}

uint8_t* FrameRow(uint8_t* frame, int32_t width, int32_t height, int32_t top_row) {
  return frame + static_cast<size_t>(height - 1 - top_row) * width * 3;
}

}  // namespace

size_t CaptureFrameBytes(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
}

int32_t CaptureFromYuyv(const uint8_t* in, size_t length, int32_t width, int32_t height, uint8_t* frame) {
  // Two pixels share four bytes, so an odd width is rounded up: 5 pixels take 12 bytes, and the
  // last pair's second luma is skipped below.
  size_t row_bytes = static_cast<size_t>(width + (width & 1)) * 2;
  int32_t rows = RowsPresent(length, row_bytes, height);
  for (int32_t y = 0; y < rows; y++) {
    const uint8_t* s = in + y * row_bytes;
    uint8_t* d = FrameRow(frame, width, height, y);
    for (int32_t x = 0; x < width; x += 2, s += 4) {
      YuvPixel(s[0], s[1], s[3], d + x * 3);
      if (x + 1 < width) YuvPixel(s[2], s[1], s[3], d + (x + 1) * 3);
    }
  }
  return rows;
}

int32_t CaptureFromRgb24(const uint8_t* in, size_t length, int32_t width, int32_t height, uint8_t* frame) {
  size_t row_bytes = static_cast<size_t>(width) * 3;
  int32_t rows = RowsPresent(length, row_bytes, height);
  for (int32_t y = 0; y < rows; y++) {
    const uint8_t* s = in + y * row_bytes;
    uint8_t* d = FrameRow(frame, width, height, y);
    for (int32_t x = 0; x < width; x++, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return rows;
}

void CaptureTestPattern(uint32_t n, int32_t width, int32_t height, uint8_t* frame) {
  // Blue, green, red of white, yellow, cyan, green, magenta, red, blue, black.
  constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                   {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
  int32_t bar = std::max(width / 8, 1);
  // The product is taken in 64 bits so a large n does not wrap before the remainder.
  int32_t offset = static_cast<int32_t>((static_cast<uint64_t>(n) * 4) % static_cast<uint32_t>(width));
  for (int32_t y = 0; y < height; y++) {
    uint8_t* d = FrameRow(frame, width, height, y);
    // Adding width before taking away offset keeps the remainder from going negative. At width 320
    // bars are 40 wide; in frame 1 the offset is 4, so x = 4 gives 320 % 320 = 0, the white bar's
    // first column. The final % 8 covers widths that leave columns past the eighth bar.
    for (int32_t x = 0; x < width; x++) std::memcpy(d + x * 3, kBars[((x + width - offset) % width / bar) % 8], 3);
  }
}

void CaptureScale(const uint8_t* in, int32_t in_width, int32_t in_height, uint8_t* out, int32_t out_width,
                  int32_t out_height) {
  // Steps have 16 fraction bits: 320 to 160 gives 131072, two input pixels per output pixel.
  // Rounding the step down keeps the last index inside the input.
  uint64_t sx = (static_cast<uint64_t>(in_width) << 16) / out_width;
  uint64_t sy = (static_cast<uint64_t>(in_height) << 16) / out_height;
  uint64_t fy = 0;
  for (int32_t y = 0; y < out_height; y++, fy += sy) {
    const uint8_t* row = in + static_cast<size_t>(fy >> 16) * in_width * 3;
    uint64_t fx = 0;
    for (int32_t x = 0; x < out_width; x++, fx += sx)
      std::memcpy(out + (static_cast<size_t>(y) * out_width + x) * 3, row + (fx >> 16) * 3, 3);
  }
}
