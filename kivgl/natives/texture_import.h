// Textures painted from the 2D plug-in's bitmaps (8-bit with palette or
// 24-bit) and from raw pixels of other plug-ins, updated in place.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// Registered as M3updateTexture, M3importTexture and M3blitTexture.
int Native_M3updateTexture(Machine* m);
constexpr auto Native_M3importTexture = Native_M3updateTexture;
constexpr auto Native_M3blitTexture = Native_M3updateTexture;
// Registered as M3updateTexture16, M3importTexture16 and M3blitTexture16.
int Native_M3updateTexture16(Machine* m);
constexpr auto Native_M3importTexture16 = Native_M3updateTexture16;
constexpr auto Native_M3blitTexture16 = Native_M3updateTexture16;

// Entry 54 of the machine interface: with [S3d, HTx3d] on the stack, the
// texture takes the pixels (red, green, blue triples, top row first); the
// HTx3d, or nil, is left in the S3d's place; 0.
int TextureLoadPixels(Machine* m, const uint8_t* pixels, int32_t width, int32_t height);
