// The BMP reader on any bytes, into 24 and 8 bits; what it reads, saved and
// read again, gives the same pixels.
#include "bmp_file.h"
#include "support/fuzz_machine.h"
#include "support/image_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int32_t bits : {24, 8}) {
    ImageInput input(data, size);
    FUZZ_CHECK(input.file() != nullptr);
    ImageBuffer image;
    ImageNotes notes;
    if (!ReadBmpFile(input.file(), "fuzz.bmp", bits, &image, &notes) || bits != 24) continue;
    std::vector<uint8_t> saved = BmpSaveBytes(ViewOf(image));
    ImageInput again(saved.data(), saved.size());
    ImageBuffer back;
    FUZZ_CHECK(ReadBmpFile(again.file(), "saved.bmp", 24, &back, &notes));
    for (int32_t y = 0; y < image.height; y++)
      FUZZ_CHECK(std::equal(image.row(y), image.row(y) + 3 * image.width, back.row(y)));
  }
  return 0;
}
