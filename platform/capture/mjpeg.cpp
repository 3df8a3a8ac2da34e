// Motion-JPEG frames through the images group's JPEG decoder. libjpeg-turbo
// puts the standard Huffman tables in place of missing ones, as motion JPEG
// expects.
#include <algorithm>

#include "platform/capture/frames.h"
#include "platform/images/images.h"

namespace {

// Rows into the frame, blue, green, red, bottom row first, cut to its size.
class FrameSink final : public ImageSink {
 public:
  FrameSink(int32_t width, int32_t height, uint8_t* frame) : width_(width), height_(height), frame_(frame) {}

  bool Size(const ImageHeader& header) override {
    columns_ = std::min(header.width, width_);
    return true;
  }

  void Row(int32_t y, const uint8_t* in, int) override {
    if (y >= height_) return;
    uint8_t* out = frame_ + static_cast<size_t>(height_ - 1 - y) * width_ * 3;
    for (int32_t x = 0; x < columns_; x++, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
    rows_ = y + 1;
  }

  int32_t rows() const { return rows_; }

 private:
  int32_t width_, height_;
  uint8_t* frame_;
  int32_t columns_ = 0, rows_ = 0;
};

}  // namespace

int32_t CaptureFromMjpeg(const uint8_t* in, size_t length, int32_t width, int32_t height, uint8_t* frame) {
  if (in == nullptr || length < 4 || width < 1 || height < 1) return 0;
  FrameSink sink(width, height, frame);
  return ImageDecodeJpegFrame(in, length, &sink) == ImageDecode::kDone ? sink.rows() : 0;
}
