/*
 * Works out, pixel by pixel, what a simulated transparent window shows, from a desktop copy and a
 * bitmap laid over it.
 */
#include "window_composition.h"

int32_t* DesktopSnapshot() {
  static int32_t record[kBitmapRecordFields] = {};
  return record;
}

void ComposeOverDesktop(const PixelView& k, const PixelView& s, const PixelView& b, int64_t px, int64_t py, int64_t x,
                        int64_t y, uint32_t colour, int32_t mode) {
  int32_t key = static_cast<int32_t>(colour & 0xFFFFFF), alpha = static_cast<int32_t>(colour >> 24);
  for (int64_t v = 0; v < k.height; v++)
    for (int64_t u = 0; u < k.width; u++) {
      int64_t sx = px + u, sy = py + v;
      if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
      const uint8_t* g = s.at(sx, sy);
      uint8_t* out = k.at(u, v);
      const uint8_t* f = nullptr;
      if (u >= x && u < x + b.width && v >= y && v < y + b.height) f = b.at(u - x, v - y);
      for (int c = 0; c < 3; c++) {
        // The key is tested before the alpha, so a key-coloured pixel shows the desktop even when
        // both modes are set. For blending, desktop 100, bitmap 200 and alpha 128 give 100 + 12800
        // / 255 = 150.
        if (f == nullptr || ((mode & kLayeredColourKey) != 0 && PixelBgr(f) == key))
          out[c] = g[c];
        else if ((mode & kLayeredAlpha) != 0)
          out[c] = static_cast<uint8_t>(g[c] + (f[c] - g[c]) * alpha / 255);
        else
          out[c] = f[c];
      }
    }
}
