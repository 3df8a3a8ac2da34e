// The pictures of notification-area icons: 256 pixels of 16 bits (blue in
// bits 0-4, green 5-9, red 10-14), the first pixel's colour transparent.
#pragma once

#include <cstdint>

#include "bitmap_record.h"
#include "platform/tray/icon.h"

constexpr int kIconPixels = kIconSize * kIconSize;

// A 16 by 16 icon of the pixels in the layer's 32-bit depth: the mask set
// and the colour black where a pixel equals the first, each 5-bit part
// shifted up three bits elsewhere. The icon handle, 0 when none is made.
uint32_t IconFromPixels16(const uint16_t* pixels);
// A 24-bit bitmap sampled to 16 by 16: pixel (c, r) from column
// c * width / 16 and row r * height / 16, the top five bits of each part.
void SampleBitmap16(const PixelView& view, uint16_t* pixels);
