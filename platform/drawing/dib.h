// DIB sections: device-independent bitmaps whose pixel rows live in memory of
// the drawing layer, with a 256-entry colour table, and the memory device
// contexts that select them. Sections and contexts are named by address-table
// handles, so the 32-bit words of bitmap records can hold them.
#pragma once

#include <cstdint>

constexpr int32_t kDibColors = 256;

struct DibSection {
  int32_t width = 0;
  int32_t height = 0;          // rows are stored top row first
  int32_t bits_per_pixel = 0;  // 8 or 24
  int32_t pitch = 0;           // bytes per row, a multiple of 4
  uint8_t* bits = nullptr;
  uint8_t colors[kDibColors][4] = {};  // blue, green, red, 0
};

// Error numbers of the last failed call, as the system reports them.
constexpr int32_t kDibErrorNoMemory = 8;
constexpr int32_t kDibErrorBadParameter = 87;
int32_t DibLastError();

// A top-down section of width x height pixels of 8 or 24 bits with table (256
// entries blue, green, red, 0; null gives all black). Its bits are cleared.
// The handle, or 0 with DibLastError set.
uint32_t DibCreate(int32_t width, int32_t height, int32_t bits_per_pixel, const uint8_t (*table)[4]);
// The section behind a handle, or null.
DibSection* DibGet(uint32_t dib);
// Frees the section and its bits; an unknown handle is ignored.
void DibDelete(uint32_t dib);

// The entry of the section's table nearest to (r, g, b): the smallest sum of
// squared differences, the lowest index among equals.
int32_t DibNearestIndex(const DibSection& dib, int32_t r, int32_t g, int32_t b);
// The same rule over a table of 256 entries.
int32_t DibTableNearest(const uint8_t (*colors)[4], int32_t r, int32_t g, int32_t b);

// A memory device context with no section selected; its handle or 0.
uint32_t DibContextCreate();
// Selects a section into the context; the section selected before, or 0.
uint32_t DibContextSelect(uint32_t context, uint32_t dib);
void DibContextDelete(uint32_t context);
// Read or replace count entries of the selected section's table from first
// (blue, green, red, 0 each); the number of entries done, 0 without a section.
int32_t DibContextGetColors(uint32_t context, int32_t first, int32_t count, uint8_t (*out)[4]);
int32_t DibContextSetColors(uint32_t context, int32_t first, int32_t count, const uint8_t (*in)[4]);
