// One texture image reader on any bytes: a decoded image has sizes within
// the limit and fits to a size the renderers take.
#pragma once

#include <cstdio>

#include "engine/texture.h"
#include "platform/images/images.h"
#include "support/fuzz_machine.h"

inline int FuzzTextureImage(const uint8_t* data, size_t size, bool (*read)(FILE*, int32_t, ImagePixels*)) {
  FILE* f = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
  FUZZ_CHECK(f != nullptr);
  ImagePixels image;
  if (read(f, kTextureMaxSide, &image)) {
    FUZZ_CHECK(image.width >= 1 && image.width <= kTextureMaxSide && image.height >= 1 &&
               image.height <= kTextureMaxSide && image.rgba != nullptr);
    Texture t(true);
    t.width = image.width, t.height = image.height;
    t.decodedPixels = std::move(image.rgba);
    FUZZ_CHECK(TextureFitImage(&t) && t.width >= 32 && t.width <= 512 && t.height >= 32 && t.height <= 512);
  }
  std::fclose(f);
  return 0;
}
