// Bitmap records (the 14 words of kernel/records2d.h) and their pixel memory:
// allocation, release, and the move of the pixels into a DIB section. The
// pixel, palette and DIB words hold address-table handles.
#pragma once

#include <cstdint>

#include "kernel/records2d.h"

// 256 red values, then 256 green, then 256 blue.
using PalettePlanes = uint8_t[768];

// The pixels of a bitmap as the copies and filters walk them.
struct PixelView {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytes_per_pixel = 0;
  int32_t pitch = 0;
  uint8_t* pixels = nullptr;

  uint8_t* at(int64_t x, int64_t y) const { return pixels + y * pitch + x * bytes_per_pixel; }
};

// A 24-bit pixel's colour as 0xBBGGRR (its bytes blue, green, red read from
// the top) and as 0xRRGGBB.
inline int32_t PixelBgr(const uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }
inline int32_t PixelRgb(const uint8_t* p) { return (p[2] << 16) | (p[1] << 8) | p[0]; }
// Writes a 0xBBGGRR colour's bytes from the top: bits 16..23 first.
inline void StoreBgr(uint8_t* p, int32_t color) {
  p[0] = static_cast<uint8_t>(color >> 16), p[1] = static_cast<uint8_t>(color >> 8), p[2] = static_cast<uint8_t>(color);
}

// The record's pixels, null when destroyed; read afresh after anything that
// may make the DIB.
uint8_t* RecordPixels(const int32_t* record);
PixelView BitmapView(const int32_t* record);

// Width, height, bitsPerPixel and bytesPerPixel set beforehand: sets pitch,
// allocates cleared pixels and, for 8 bits, the heap palette (from planes, or
// the grey ramp). The new unique id, or 0 with pixels 0 and nothing kept.
int32_t AllocBitmapPixels(int32_t* record, const uint8_t* planes);
// Deletes the DIB, or frees pixels and palette; all three words become 0.
void ReleaseBitmapPixels(int32_t* record);

// Results of ConvertBitmapToDib.
enum class DibMove { kMade, kAlready, kWrongDepth, kFailed };
// Moves the pixels into a new top-down DIB section; *error takes the system's
// error number when it fails.
DibMove ConvertBitmapToDib(int32_t* record, int32_t* error);
// Make the DIB when there is none, then replace or read its whole colour
// table through a memory context. False when there is no DIB to work on.
bool SetDibPalette(int32_t* record, const uint8_t* planes);
bool GetDibPalette(int32_t* record, uint8_t* planes);
