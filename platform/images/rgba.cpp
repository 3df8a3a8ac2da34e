// The textures' layout of either decoder: RGBA, bottom row first.
#include <new>

#include "platform/images/images.h"

namespace {

// Size allocates the picture, Row fills it and Take hands it over, so they must come in that
// order.
class RgbaSink final : public ImageSink {
 public:
  explicit RgbaSink(int32_t max_side) : max_side_(max_side) {}

  bool Size(const ImageHeader& header) override {
    if (header.width < 1 || header.height < 1 || header.width > max_side_ || header.height > max_side_) return false;
    width_ = header.width, height_ = header.height;
    // nothrow, because an exception must not cross the decoder's frames; zeroed, so rows a JPEG
    // stops short of stay transparent black.
    pixels_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width_) * height_ * 4]());
    return pixels_ != nullptr;
  }

  void Row(int32_t y, const uint8_t* in, int channels) override {
    // Flips the rows: in a picture 2 wide and 3 high, row 0 starts at byte (3 - 1 - 0) * 2 * 4 =
    // 16 and row 2 at byte 0.
    uint8_t* out = pixels_.get() + static_cast<size_t>(height_ - 1 - y) * width_ * 4;
    for (int32_t x = 0; x < width_; x++, in += channels, out += 4)
      out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = channels == 4 ? in[3] : 255;
  }

  void Take(ImagePixels* out) {
    out->rgba = std::move(pixels_);
    out->width = width_;
    out->height = height_;
  }

 private:
  int32_t max_side_;
  int32_t width_ = 0, height_ = 0;
  std::unique_ptr<uint8_t[]> pixels_;
};

}  // namespace

bool ImageReadJpeg(FILE* file, int32_t max_side, ImagePixels* out) {
  RgbaSink sink(max_side);
  // Take runs only after kDone, so a failure leaves out as it was.
  if (std::fseek(file, 0, SEEK_SET) != 0 || ImageDecodeJpeg(file, &sink) != ImageDecode::kDone) return false;
  sink.Take(out);
  return true;
}

bool ImageReadPng(FILE* file, int32_t max_side, ImagePixels* out) {
  RgbaSink sink(max_side);
  uint32_t side = static_cast<uint32_t>(max_side);
  if (std::fseek(file, 0, SEEK_SET) != 0 || ImageDecodePng(file, side, side, &sink) != ImageDecode::kDone) return false;
  sink.Take(out);
  return true;
}
