// The fuzz input as a file for the image readers, with the readers' byte
// limit lowered so that big headers are refusals, not big allocations.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_buffer.h"

class ImageInput {
 public:
  ImageInput(const uint8_t* data, size_t size) {
    static const bool limited = (SetImageByteLimit(1 << 22), true);
    (void)limited;
    // fmemopen refuses an empty buffer: an empty input reads from a file at
    // its end.
    static uint8_t none[1];
    file_ = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(none, 1, "rb");
    if (size == 0 && file_ != nullptr) fgetc(file_);
  }
  ~ImageInput() {
    if (file_ != nullptr) fclose(file_);
  }
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;
  FILE* file() const { return file_; }

 private:
  FILE* file_ = nullptr;
};

inline ImageView ViewOf(const ImageBuffer& image) {
  return {image.width, image.height, image.bits, image.pitch, image.pixels.data()};
}
