// The TGA reader on any bytes.
#include "support/fuzz_machine.h"
#include "support/image_input.h"
#include "tga_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageInput input(data, size);
  FUZZ_CHECK(input.file() != nullptr);
  ImageBuffer image;
  ImageNotes notes;
  // A refused file passes; an accepted one must hold exactly pitch times height bytes, multiplied
  // as size_t so large sizes do not wrap.
  if (ReadTgaFile(input.file(), &image, &notes))
    FUZZ_CHECK(image.pixels.size() == static_cast<size_t>(image.pitch) * image.height);
  return 0;
}
