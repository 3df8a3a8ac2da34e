// The texture BMP reader on any bytes: a decoded image has the sizes it
// claims and a buffer of them.
#include <cstdio>

#include "engine/texture.h"
#include "engine/texture_bmp.h"
#include "support/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
  FUZZ_CHECK(f != nullptr);
  Texture t(false);
  if (TextureReadBmpFile(&t, f)) {
    FUZZ_CHECK(t.width >= 1 && t.width <= kTextureMaxSide && t.height >= 1 && t.height <= kTextureMaxSide);
    FUZZ_CHECK(t.decodedPixels != nullptr);
  }
  std::fclose(f);
  return 0;
}
