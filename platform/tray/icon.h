// Icons as CreateIcon makes them: 16 by 16 pixels with a transparency mask,
// kept behind address-table handles.
#pragma once

#include <cstdint>

constexpr int kIconSize = 16;

struct Icon {
  // 1 bit a pixel, set where the pixel is transparent, most significant bit
  // first, two bytes a row (the AND mask).
  uint8_t mask[kIconSize * kIconSize / 8] = {};
  // 32-bit colour data: bytes blue, green, red, 0, read as 0x00RRGGBB.
  uint32_t colours[kIconSize * kIconSize] = {};

  bool Transparent(int x, int y) const { return (mask[y * 2 + x / 8] & (0x80 >> (x % 8))) != 0; }
};

// A handle (never 0) of a copy of the icon; 0 when the table is full.
uint32_t IconCreate(const Icon& icon);
// The icon behind h, null for 0, an unknown or a destroyed handle.
const Icon* IconFromHandle(uint32_t h);
// False for a handle that is no icon (DestroyIcon).
bool IconDestroy(uint32_t h);
