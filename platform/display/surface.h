// A window's pixels in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The ink laid over the paper with coverage/255 of it (0x00RRGGBB both).
uint32_t BlendPixel(uint32_t ink, uint32_t paper, unsigned coverage);

// 32-bit pixels 0x00RRGGBB, rows top to bottom without padding.
class Surface {
 public:
  Surface(int width, int height, uint32_t colour);

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void Set(int x, int y, uint32_t colour) { pixels_[static_cast<size_t>(y) * width_ + x] = colour; }
  // Fills the rectangle's part that lies on the surface.
  void Fill(int x, int y, int width, int height, uint32_t colour);
  const uint32_t* data() const { return pixels_.data(); }
  uint32_t* data() { return pixels_.data(); }

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
};
