// What the image file readers hand the natives: the picture's pixel rows laid
// out as a bitmap record lays them out (top row first, 24-bit pixels blue,
// green, red, rows padded to a multiple of 4 bytes), its palette, and the
// lines the natives log for it. The readers allocate nothing larger than the
// byte limit, so a header cannot ask for more memory than that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/log.h"

struct ImageBuffer {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 24;  // 24 or 8
  int32_t pitch = 0;
  std::vector<uint8_t> pixels;  // pitch x height bytes, cleared
  std::vector<uint8_t> planes;  // 8 bits: 256 reds, 256 greens, 256 blues

  uint8_t* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * pitch; }
  const uint8_t* row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * pitch; }
};

// A bitmap's pixels as the writers read them.
struct ImageView {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 24;
  int32_t pitch = 0;
  const uint8_t* pixels = nullptr;

  const uint8_t* row(int32_t y) const { return pixels + static_cast<size_t>(y) * pitch; }
};

// Bytes per row: bits / 8 x width rounded up to a multiple of 4.
int64_t ImagePitch(int64_t width, int32_t bits);

// Most pixel bytes one picture may take: below 2^31 unless lowered (the fuzz
// targets lower it so that big headers are refusals, not big allocations).
int64_t ImageByteLimit();
void SetImageByteLimit(int64_t bytes);

// Sizes the buffer with cleared pixels; false, with nothing allocated, when
// the width or the height is below 1 or the bytes pass the limit.
bool ImageAllocate(ImageBuffer* image, int64_t width, int64_t height, int32_t bits);

// The lines a reader or writer has for the log, in order, each at its level.
struct ImageNote {
  LogLevel level;
  std::string text;
};
using ImageNotes = std::vector<ImageNote>;
void AddNote(ImageNotes* notes, LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
