// PNG files through the platform's decoder, split into colour and opacity.
#include "png_file.h"

#include "platform/images/images.h"

namespace {

constexpr int64_t kPngLengthMax = 0x7FFFFFFF;  // PNG's widest side or height

class AlphaSink final : public ImageSink {
 public:
  explicit AlphaSink(AlphaImage* image) : image_(image) {}

  // Refuses decoded rows or planes past the byte limit.
  bool Size(const ImageHeader& header) override {
    const uint8_t* bg = header.background;
    image_->background = (bg[2] << 16) | (bg[1] << 8) | bg[0];
    return header.row_bytes <= static_cast<size_t>(ImageByteLimit() / header.height) &&
           ImageAllocate(&image_->colour, header.width, header.height, 24) &&
           ImageAllocate(&image_->alpha, header.width, header.height, 8);
  }

  void Row(int32_t y, const uint8_t* in, int channels) override {
    uint8_t* colour = image_->colour.row(y);
    uint8_t* alpha = image_->alpha.row(y);
    for (int32_t x = 0; x < image_->colour.width; x++, in += channels) {
      colour[3 * x] = in[2], colour[3 * x + 1] = in[1], colour[3 * x + 2] = in[0];
      alpha[x] = channels == 4 ? in[3] : 255;
    }
  }

 private:
  AlphaImage* image_;
};

}  // namespace

bool ReadPngFile(FILE* file, AlphaImage* image) {
  // Headers whose rows (at most 8 bytes a pixel in the file) or height pass
  // the byte limit are libpng's errors, before it allocates its row buffers.
  int64_t bytes = ImageByteLimit() < kPngLengthMax ? ImageByteLimit() : kPngLengthMax;
  AlphaSink sink(image);
  if (ImageDecodePng(file, static_cast<uint32_t>(bytes / 8), static_cast<uint32_t>(bytes), &sink) == ImageDecode::kDone)
    return true;
  image->colour.pixels.clear();
  image->alpha.pixels.clear();
  return false;
}
