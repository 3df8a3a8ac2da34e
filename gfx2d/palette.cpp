// Nearest palette entries by squared RGB distance.
#include "palette.h"

// The planes hold 256 reds, then greens, then blues. The strict comparison keeps the lowest index
// on a tie.
int32_t NearestPaletteIndex(int32_t r, int32_t g, int32_t b, const uint8_t* planes) {
  int32_t best = 0;
  int32_t best_distance = INT32_MAX;
  for (int32_t i = 0; i < 256; i++) {
    int32_t dg = planes[256 + i] - g, db = planes[512 + i] - b, dr = planes[i] - r;
    int32_t d = dg * dg + db * db + dr * dr;
    if (d < best_distance) best_distance = d, best = i;
  }
  return best;
}

// Indexed by old palette entry, the table gives the nearest new one; several old entries may share
// it.
void BuildPaletteRemap(const uint8_t* new_planes, const uint8_t* old_planes, uint8_t* table) {
  for (int32_t j = 0; j < 256; j++)
    table[j] =
        static_cast<uint8_t>(NearestPaletteIndex(old_planes[j], old_planes[256 + j], old_planes[512 + j], new_planes));
}
