// A Real stream's 24-bit frame copied into a 2D bitmap, scaled to the
// bitmap's size by nearest pixels.
#pragma once

#include "pixels.h"
#include "real/real_stream.h"

// Does nothing without a frame, or for empty sizes.
void BlitRealFrame(const RealStreamRecord& r, const BitmapView& view);
