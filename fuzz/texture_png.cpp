// The texture PNG reader on any bytes.
#include "texture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzTextureImage(data, size, ImageReadPng);
}
