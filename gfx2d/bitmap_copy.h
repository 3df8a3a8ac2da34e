// Copies, stretches and quad mapping between bitmaps' pixel memory, and the
// three clippings that the pixel operations share. Rectangle arithmetic is
// in 64 bits, so huge script coordinates cannot overflow.
#pragma once

#include <cstdint>
#include <functional>

#include "bitmap_record.h"
#include "kernel/machine.h"
#include "platform/drawing/copy_rect.h"

struct StretchRect {
  int64_t dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2;
};
struct AreaRect {
  int64_t x, y, w, h;
};

// Each adjusts its rectangle in place; true when something is left to do
// (ClipCopyRect is the drawing layer's).
bool ClipStretchRect(int64_t W, int64_t H, int64_t SW, int64_t SH, StretchRect& r);
bool ClipRect(int64_t W, int64_t H, AreaRect& r);

// A clipped copy of equal depths (1 or 3 bytes a pixel); key -1 copies all,
// else pixels whose index or 0xBBGGRR colour is the key are left out.
void CopyPixels(const PixelView& dst, const PixelView& src, const CopyRect& r, int32_t key);
// A clipped copy of 8-bit indices into 24-bit pixels through planes.
void CopyIndexedPixels(const PixelView& dst, const PixelView& src, const CopyRect& r, int32_t key,
                       const uint8_t* planes);
// Each destination pixel (x, y) of a clipped stretch with the source column
// and row it takes: the error of each grows by the source extent and the
// position advances while it reaches the destination extent.
void StretchWalk(const StretchRect& r,
                 const std::function<void(int64_t x, int64_t y, int64_t column, int64_t row)>& visit);
// Nearest-pixel stretch of a clipped rectangle (equal depths).
void StretchPixels(const PixelView& dst, const PixelView& src, const StretchRect& r, int32_t key);

// The quad's corners with the source position each takes.
struct MapQuad {
  int64_t x[4], y[4], u[4], v[4];
};
enum class MapEnd { kDone, kConcaveLeft, kConcaveRight };
// Maps 24-bit source pixels onto the quad (key in 0xRRGGBB, -1 for none).
// kConcave* with the walker's edge start and end rows when an edge went up.
MapEnd MapPixels(const PixelView& dst, const PixelView& src, const MapQuad& q, int32_t key, int64_t* from_y,
                 int64_t* to_y);

// bitmap.pkg rows.
int Native__CPbitmap24(Machine* m);
int Native__SCPbitmap(Machine* m);
int Native__MAPbitmap(Machine* m);
