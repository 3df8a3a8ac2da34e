// The JPEG reader on any bytes; what it reads encodes (at a quality taken
// from the input) and decodes again to a picture of the same size.
#include <cstdlib>

#include "jpeg_file.h"
#include "support/fuzz_machine.h"
#include "support/image_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageInput input(data, size);
  FUZZ_CHECK(input.file() != nullptr);
  ImageBuffer image;
  ImageNotes notes;
  if (!ReadJpegFile(input.file(), &image, &notes)) return 0;
  char* encoded = nullptr;
  size_t encoded_size = 0;
  FILE* out = open_memstream(&encoded, &encoded_size);
  FUZZ_CHECK(WriteJpegFile(out, ViewOf(image), size > 0 ? data[size - 1] % 101 : 75, &notes) == JpegWrite::kWritten);
  fclose(out);
  ImageInput again(reinterpret_cast<uint8_t*>(encoded), encoded_size);
  ImageBuffer back;
  FUZZ_CHECK(ReadJpegFile(again.file(), &back, &notes));
  FUZZ_CHECK(back.width == image.width && back.height == image.height);
  free(encoded);
  return 0;
}
