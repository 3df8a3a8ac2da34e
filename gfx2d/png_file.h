// PNG files through the platform's decoder (platform/images), read into a 24-bit colour picture and an 8-bit
// opacity plane (255 where the file has no alpha), with the background of
// the file's bKGD chunk.
#pragma once

#include <cstdio>

#include "image_buffer.h"

struct AlphaImage {
  ImageBuffer colour;      // 24 bits
  ImageBuffer alpha;       // 8 bits, opacities
  int32_t background = 0;  // 0xBBGGRR, black without a bKGD chunk
};

// False, with nothing kept, for a file that is not PNG, a decoder error, or
// a picture larger than the byte limit (checked before any pixel buffer).
bool ReadPngFile(FILE* file, AlphaImage* image);
