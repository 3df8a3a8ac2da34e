// Pixel buffers of the image file readers and their byte limit.
#include "image_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace {
int64_t byte_limit = INT32_MAX;
}

// Whole pixels of bits / 8 bytes: width 5 at 24 bits is 15 bytes, (15 + 3) / 4 * 4 = 16.
int64_t ImagePitch(int64_t width, int32_t bits) { return (width * (bits / 8) + 3) / 4 * 4; }

int64_t ImageByteLimit() { return byte_limit; }
void SetImageByteLimit(int64_t bytes) { byte_limit = bytes < INT32_MAX ? bytes : INT32_MAX; }

bool ImageAllocate(ImageBuffer* image, int64_t width, int64_t height, int32_t bits) {
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return false;
  int64_t pitch = ImagePitch(width, bits);
  // Divides instead of multiplying, so nothing overflows: with a limit of 100 and height 3, a
  // pitch of 36 exceeds 33 and is refused.
  if (pitch > byte_limit / height) return false;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->bits = bits;
  image->pitch = static_cast<int32_t>(pitch);
  try {
    image->pixels.assign(static_cast<size_t>(pitch * height), 0);
  } catch (const std::bad_alloc&) {
    image->pixels.clear();
    return false;
  }
  // Drops the palette of an earlier picture; an 8-bit reader has to fill it afterwards.
  image->planes.clear();
  return true;
}

void AddNote(ImageNotes* notes, LogLevel level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer notes are cut to 511 bytes.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  notes->push_back({level, text});
}
