// Computations on the pixels of 24-bit bitmaps: byte-wise operations between
// two bitmaps, inversion, channel scaling, a two-colour gradient, a
// recursive Gaussian blur, masks and colour planes.
#pragma once

#include <cstdint>

#include "bitmap_copy.h"
#include "bitmap_record.h"
#include "kernel/machine.h"

enum RasterOp : int32_t {
  RasterAnd = 0,
  RasterOr = 1,
  RasterXor = 2,
  RasterAdd = 3,
  RasterSubtract = 4,
  RasterAddSaturate = 5,
  RasterSubtractToo = 6,
};

// Combines the clipped source area into the destination area, byte by byte.
void RasterOpPixels(const PixelView& dst, const PixelView& src, const CopyRect& r, RasterOp op);
void InvertPixels(const PixelView& bitmap, const AreaRect& r);
// Scales red, green and blue of each pixel whose 0xBBGGRR colour is not the
// key; products clamped to 0..255 (NaN gives 0) before truncation.
void ScalePixels(const PixelView& bitmap, const AreaRect& r, float fr, float fg, float fb, int32_t key);
// Fills (x, y, w, h), clipped by the gradient's own rule, from colour 1 to
// colour 2 (0xBBGGRR) along the angle in degrees.
void GradientFill(const PixelView& bitmap, int64_t x, int64_t y, int64_t w, int64_t h, int32_t color1, int32_t color2,
                  int64_t angle);

struct DericheCoefficients {
  double n[4], m[5], d[5];  // m[1..4] and d[1..4] used
  explicit DericheCoefficients(double sigma);
};
// Blurs the clipped area, vertical pass then horizontal; a pass whose radius
// is below 1 is skipped. False, with nothing changed, when its work space
// cannot be had.
bool GaussianBlurArea(const PixelView& bitmap, int64_t x, int64_t y, int64_t w, int64_t h, int64_t rh, int64_t rv);

// Index plane: 255 where the 24-bit pixel's colour is the key (or, with a
// negative key, differs from the background), else 0.
void MaskPixels(const PixelView& mask, const PixelView& src, int32_t key, int32_t background);
// Byte `channel` of every 24-bit pixel into an 8-bit plane, and back.
void SplitPlane(const PixelView& plane, const PixelView& src, int32_t channel);
void JoinPlane(const PixelView& dst, const PixelView& plane, int32_t channel);
// Blue and green from the first picture, red from the second.
void StereoPixels(const PixelView& dst, const PixelView& first, const PixelView& second);

// bitmap.pkg rows.
int Native__ANDbitmap(Machine* m);
int Native__ORbitmap(Machine* m);
int Native__XORbitmap(Machine* m);
int Native__PLUSbitmap(Machine* m);
int Native__MINUSbitmap(Machine* m);
int Native__SPLUSbitmap(Machine* m);
int Native__SMINUSbitmap(Machine* m);
int Native__NOTbitmap(Machine* m);
int Native__MULbitmap(Machine* m);
int Native__DRAWgradient(Machine* m);
int Native__BLURbitmap(Machine* m);
int Native__CRmaskFromBitmap(Machine* m);
int Native__GETbitmapBGR(Machine* m);
int Native__SETbitmapBGR(Machine* m);
int Native__STEREObitmap(Machine* m);
