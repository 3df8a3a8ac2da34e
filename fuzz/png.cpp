// The PNG reader on any bytes.
#include "png_file.h"
#include "support/fuzz_machine.h"
#include "support/image_input.h"

// Decodes the input through an in-memory stream; colour and alpha must come out the same size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageInput input(data, size);
  FUZZ_CHECK(input.file() != nullptr);
  AlphaImage image;
  // A refused input passes, since the sizes are compared only after a successful read.
  if (ReadPngFile(input.file(), &image))
    FUZZ_CHECK(image.colour.width == image.alpha.width && image.colour.height == image.alpha.height);
  return 0;
}
