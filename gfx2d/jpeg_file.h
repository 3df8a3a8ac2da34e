// JPEG files through the platform's codec (platform/images): decoding into
// 24-bit pictures with the reader's 2 x 2 bias, and encoding 24-bit pictures
// with baseline tables.
#pragma once

#include <cstdio>

#include "image_buffer.h"

// The value plus the 2 x 2 pattern (4, 2 / 0, 8) of its column and row,
// limited to 255.
inline uint8_t DitherBias(int32_t v, int32_t x, int32_t y) {
  static constexpr int32_t kBias[2][2] = {{4, 2}, {0, 8}};
  int32_t biased = v + kBias[y & 1][x & 1];
  return static_cast<uint8_t>(biased > 255 ? 255 : biased);
}

// Colour and grey files (each grey value in blue, green and red). False with
// the notes: "jpeg : error\n" and the decoder's message, or the buffer's
// refusal when the header asks for more pixels than the limit.
bool ReadJpegFile(FILE* file, ImageBuffer* image, ImageNotes* notes);

enum class JpegWrite { kWritten, kNoRow, kFailed };
// Writes a 24-bit view at the quality (the library's scale, baseline tables).
JpegWrite WriteJpegFile(FILE* file, const ImageView& view, int32_t quality, ImageNotes* notes);
