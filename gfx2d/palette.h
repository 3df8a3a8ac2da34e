// Nearest colours in a 256-entry palette given as planes (256 reds, 256
// greens, 256 blues), and the remap from one palette onto another.
#pragma once

#include <cstdint>

// The entry with the smallest squared distance to (r, g, b); the lowest
// index among equal distances.
int32_t NearestPaletteIndex(int32_t r, int32_t g, int32_t b, const uint8_t* planes);

// table[j] = the entry of the new planes nearest to old entry j.
void BuildPaletteRemap(const uint8_t* new_planes, const uint8_t* old_planes, uint8_t* table);
