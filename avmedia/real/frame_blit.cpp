/*
 * Scales a stream's frame into a bitmap by nearest pixels, once sizes and buffer length are
 * checked.
 */
#include "real/frame_blit.h"

#include <cstring>

void BlitRealFrame(const RealStreamRecord& r, const BitmapView& view) {
  const int32_t fw = r.frame_width, fh = r.frame_height;
  if (!r.frame_buffer || fw <= 0 || fh <= 0 || view.width <= 0 || view.height <= 0) return;
  // The frame buffer holds at least 3 x width x height bytes.
  if (static_cast<int64_t>(r.frame_bytes) < 3LL * fw * fh) return;
  // 8.8 fixed-point steps through the frame.
  const int64_t step_x = (static_cast<int64_t>(fw) << 8) / view.width;
  // Steps round down, so reads stay inside the frame: 240 rows into 100 step by 614, and row 99
  // reads 60786 >> 8 = 237.
  const int64_t step_y = (static_cast<int64_t>(fh) << 8) / view.height;
  uint8_t* row = view.pixels;
  int64_t sy = 0;
  for (int32_t y = 0; y < view.height; ++y, sy += step_y, row += view.pitch) {
    const uint8_t* source = r.frame_buffer + (sy >> 8) * fw * 3;
    int64_t sx = 0;
    for (int32_t x = 0; x < view.width; ++x, sx += step_x) std::memcpy(row + 3 * x, source + (sx >> 8) * 3, 3);
  }
}
