// DIB sections drawn into pixels: menu pictures, images of lists and trees.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"
#include "platform/messages/window_state.h"

// Copies the section's pixels with their top-left corner at (x, y), inside
// clip; an unknown section draws nothing. False when nothing was drawn.
bool PaintDib(Surface* surface, uint32_t dib, int x, int y, const Rect& clip);
// The section's size, false for an unknown one.
bool DibSize(uint32_t dib, int* width, int* height);
