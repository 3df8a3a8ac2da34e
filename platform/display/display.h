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

// The mode a fullscreen window asks for (ChangeDisplaySettings with width,
// height and depth only). Headless any size from 1 to the window bound is
// taken; on a display only a size SDL lists for the primary display. Nothing
// is switched: a taken mode is only recorded. False when refused.
bool DisplayModeChange(int32_t width, int32_t height, int32_t bits_per_pixel);
// Back to the display's own mode.
void DisplayModeRestore();
// The mode taken last, or false when the display's own one holds.
bool DisplayModeChanged(DisplayMode* mode);
