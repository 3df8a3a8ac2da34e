// Nearest colours in a 256-entry palette given as planes (256 reds, 256
// greens, 256 blues), and the remap from one palette onto another.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// The entry with the smallest squared distance to (r, g, b); the lowest
// index among equal distances.
int32_t NearestPaletteIndex(int32_t r, int32_t g, int32_t b, const uint8_t* planes);

// table[j] = the entry of the new planes nearest to old entry j.
void BuildPaletteRemap(const uint8_t* new_planes, const uint8_t* old_planes, uint8_t* table);

// bitmap.pkg's palette rows: the palette of an 8-bit bitmap as a tab of 768
// integers r0, g0, b0, r1 ..., replaced (the pixels keep their indices) or
// installed with every pixel remapped to the nearest new entry.
int Native__GETbitmapPalette(Machine* m);
int Native__SETbitmapPalette(Machine* m);
int Native__AFFbitmapPalette(Machine* m);
