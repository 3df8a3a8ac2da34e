// The engine's own BMP reader for textures: 8-bit palette, 16-bit 5-5-5,
// 24- and 32-bit files into RGBA, bottom row first.
#pragma once

#include <cstdio>

#include "texture.h"


// Decodes the file into the texture's decodedPixels, width and height (and,
// for 8 bits, its key colour: palette entry 0); false, texture untouched,
// for a file that is no BMP, is short, compressed or of another depth.
bool TextureReadBmpFile(Texture* t, FILE* f);
bool TextureReadBmp(Texture* t, const char* path);
