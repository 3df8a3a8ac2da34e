// The screen's display modes.
#pragma once

#include <cstdint>
#include <vector>

struct DisplayMode {
  int32_t width;
  int32_t height;
  int32_t bits_per_pixel;
  int32_t frequency;  // Hz
};

// Every mode of the primary display in enumeration order, and the current
// one; false (and no modes) when there is no display.
bool DisplayModes(std::vector<DisplayMode>* modes, DisplayMode* current);
