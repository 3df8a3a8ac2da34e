// Pixels shared by the media packages: a 2D bitmap's pixel buffer as the
// blits write it, and the split of a 15-bit colour word.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

struct BitmapView {
  uint8_t* pixels = nullptr;  // top row first, blue, green, red
  int32_t pitch = 0, width = 0, height = 0;
};

// 0 with the view of the bitmap's pixels; -1 for nil or no pixel buffer.
int ReadBitmapBuffer(Machine* m, BitmapView* view, Value bitmap);

// Bits 10-14 red, 5-9 green, 0-4 blue into the top five bits of each byte.
inline void SplitRgb555(uint16_t color, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = static_cast<uint8_t>((color >> 7) & 0xF8);
  *green = static_cast<uint8_t>((color >> 2) & 0xF8);
  *blue = static_cast<uint8_t>((color << 3) & 0xFF);
}
