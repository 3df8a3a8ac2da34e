/*
 * Stores pixels row after row in one vector and provides clipped filling and per-channel blending.
 */
#include "platform/display/surface.h"

#include <algorithm>

Surface::Surface(int width, int height, uint32_t colour)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_, colour) {}

void Surface::Fill(int x, int y, int width, int height, uint32_t colour) {
  int left = std::max(x, 0), right = std::min(x + width, width_);
  // Rows need no early return: an empty range skips the loop, whereas std::fill must not get left
  // beyond right.
  int top = std::max(y, 0), bottom = std::min(y + height, height_);
  // A rectangle wholly beside the surface fills nothing.
  if (left >= right) return;
  for (int row = top; row < bottom; row++)
    std::fill(pixels_.begin() + static_cast<size_t>(row) * width_ + left,
              pixels_.begin() + static_cast<size_t>(row) * width_ + right, colour);
}

uint32_t BlendPixel(uint32_t ink, uint32_t paper, unsigned coverage) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    unsigned i = (ink >> shift) & 0xFF, p = (paper >> shift) & 0xFF;
    // Adding 127 rounds to nearest: ink 255 over paper 0 at coverage 128 gives 32767 / 255 = 128.
    out |= ((i * coverage + p * (255 - coverage) + 127) / 255) << shift;
  }
  return out;
}
