// The clipping of a rectangle copied between two pixel areas (BitBlt's and
// the bitmap copies'), in 64 bits so that script coordinates cannot overflow.
#pragma once

#include <cstdint>

struct CopyRect {
  int64_t dx, dy, sx, sy, w, h;
};

// Clips r to a W x H destination and an SW x SH source in place; true when
// something is left to copy.
bool ClipCopyRect(int64_t W, int64_t H, int64_t SW, int64_t SH, CopyRect& r);
