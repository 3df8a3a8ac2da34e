// The 2D plug-in's bitmaps as the 3D natives read them: the record behind a
// value, its pixels and its colour table.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// The raw record behind a handle block (2D value), -1 for none.
int32_t Record2D(Machine* m, Value object);
int32_t* RecordWords(Machine* m, int32_t record);
// Whether word 0 of the value's handle block is the bitmap kind.
bool IsBitmapValue(Machine* m, Value object);

// A bitmap's pixels (rows top first, each `pitch` bytes), or empty; valid
// until an allocation.
struct Pixels {
  int32_t width = 0, height = 0, pitch = 0, bits = 0;
  uint8_t* data = nullptr;
  uint8_t* at(int64_t x, int64_t y) const { return data + y * pitch + x * 3; }
  uint8_t* row(int64_t y) const { return data + y * pitch; }
};
Pixels PixelsOf(Machine* m, Value bitmap);

// The 256 entries (red, green, blue) of an 8-bit bitmap: its DIB section's
// table, or the palette its record keeps before it has one; false without
// either.
bool BitmapColorTable(Machine* m, Value bitmap, uint8_t table[256][3]);
