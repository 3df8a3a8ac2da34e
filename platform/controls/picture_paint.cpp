/*
 * Draws a DIB section into a surface pixel by pixel and reports its size, looking the section up
 * by its handle on each call and keeping nothing in between.
 */
#include "platform/controls/picture_paint.h"

#include <algorithm>

#include "platform/drawing/dib.h"

bool PaintDib(Surface* surface, uint32_t dib, int x, int y, const Rect& clip) {
  DibSection* d = DibGet(dib);
  if (d == nullptr || d->bits == nullptr) return false;
  int left = std::max({clip.left, x, 0}), top = std::max({clip.top, y, 0});
  int right = std::min({clip.right, x + d->width, surface->width()});
  int bottom = std::min({clip.bottom, y + d->height, surface->height()});
  for (int py = top; py < bottom; py++) {
    const uint8_t* row = d->bits + static_cast<size_t>(py - y) * static_cast<size_t>(d->pitch);
    for (int px = left; px < right; px++) {
      // Eight-bit pixels are indices into the colour table; others are read as three bytes, blue
      // first, so the bytes 1, 2, 3 become 0x030201.
      const uint8_t* p = d->bits_per_pixel == 8 ? d->colors[row[px - x]] : row + 3 * (px - x);
      surface->Set(px, py, (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0]);
    }
  }
  return true;
}

bool DibSize(uint32_t dib, int* width, int* height) {
  DibSection* d = DibGet(dib);
  if (d == nullptr) return false;
  *width = d->width;
  *height = d->height;
  return true;
}
