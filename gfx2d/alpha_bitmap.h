// AlphaBitmap.pkg-1.1: a 24-bit colour bitmap with an 8-bit opacity plane,
// loaded from PNG files or built from bitmaps, blended into 24-bit bitmaps.
#pragma once

#include "bitmap_copy.h"

// Fields of an AlphaBitmap tuple.
enum AlphaBitmapField : int32_t {
  AlphaColour = 0,
  AlphaPlane = 1,
  AlphaBackground = 2,
  AlphaTransparency = 3,
  kAlphaBitmapFields = 4,
};

// The copy kernels over clipped rectangles into 24-bit pixels. Keys are
// 0xBBGGRR but for KeyStretchCopy's 0xRRGGBB; -1 matches nothing.
void AlphaCopy(const PixelView& dst, const PixelView& colour, const PixelView& alpha, const CopyRect& r, int32_t key);
void AlphaStretchCopy(const PixelView& dst, const PixelView& colour, const PixelView& alpha, const StretchRect& r,
                      int32_t key);
void KeyStretchCopy(const PixelView& dst, const PixelView& colour, const StretchRect& r, int32_t key);
