// GDI's figures on a drawing target: the pixels of a DIB section or of a
// window's client area. Colours are 0x00BBGGRR; an 8-bit target draws each
// colour as the nearest entry of its table. Everything is clipped to the
// target; coordinates are script integers, so arithmetic is 64-bit.
#pragma once

#include <cstdint>

#include "platform/drawing/dib.h"

// The device context the figures draw into.
struct DrawTarget {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytes_per_pixel = 0;  // 1 (indexed), 3 (blue, green, red) or 4 (0x00RRGGBB)
  int32_t pitch = 0;
  uint8_t* bits = nullptr;
  const uint8_t (*colors)[4] = nullptr;  // the table of a 1-byte target
};

// A target over a section's pixels and table.
DrawTarget DrawTargetOfDib(DibSection& dib);
// A target over 32-bit 0x00RRGGBB pixels without padding (window pixels).
DrawTarget DrawTargetOfPixels(uint32_t* pixels, int32_t width, int32_t height);

// Width 0 is the null pen; a brush that is not solid is hollow.
struct DrawPen {
  int32_t width = 0;
  uint32_t colour = 0;
};
struct DrawBrush {
  bool solid = false;
  uint32_t colour = 0;
};

struct DrawPoint {
  int64_t x, y;
};

// The colour of a pixel (0x00BBGGRR; an index reads through the table), 0
// outside; and its store, ignored outside.
uint32_t DrawGetPixel(const DrawTarget& t, int64_t x, int64_t y);
void DrawSetPixel(const DrawTarget& t, int64_t x, int64_t y, uint32_t colour);

// Inside [left, right) x [top, bottom) with a pen; one pixel smaller each way
// with the null pen. Wide pens are centred on the outline, with round joins.
void DrawRectangle(const DrawTarget& t, int64_t left, int64_t top, int64_t right, int64_t bottom, const DrawPen& pen,
                   const DrawBrush& brush);
void DrawEllipse(const DrawTarget& t, int64_t left, int64_t top, int64_t right, int64_t bottom, const DrawPen& pen,
                 const DrawBrush& brush);
// A closed polygon through the points, filled by the alternate rule; its
// outline draws every vertex, so two points draw both ends.
void DrawPolygon(const DrawTarget& t, const DrawPoint* points, int32_t count, const DrawPen& pen,
                 const DrawBrush& brush);
