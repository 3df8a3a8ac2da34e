// Simulated transparency's composition of a bitmap over the copy of the
// screen behind a window, into the window's snapshot record.
#pragma once

#include <cstdint>

#include "bitmap_record.h"
#include "platform/display/layered.h"  // the layered modes a window record keeps

// The plug-in's one screen-sized 24-bit record that simulated transparency
// fills with a copy of the screen; its pixels are 0 until then.
int32_t* DesktopSnapshot();

// Fills the buffer k (24-bit, the window's size) from the desktop copy s
// seen at the window's screen place (px, py) and the bitmap b placed at
// (x, y): outside b the desktop, inside b the bitmap's pixel, or the
// desktop's where it is the key colour, or the two blended by the alpha.
// colour is 0xAABBGGRR: the key in the low bytes, the alpha in the top one.
// Pixels whose screen place lies outside s keep their contents.
void ComposeOverDesktop(const PixelView& k, const PixelView& s, const PixelView& b, int64_t px, int64_t py, int64_t x,
                        int64_t y, uint32_t colour, int32_t mode);
