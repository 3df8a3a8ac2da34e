// JPEG files through the platform's codec, laid out as 24-bit bitmaps.
#include "jpeg_file.h"

#include "platform/images/images.h"

namespace {

// An empty message adds no second line.
void NoteError(ImageNotes* notes, const char* message) {
  AddNote(notes, LogDebug, "jpeg : error\n");
  if (message[0] != 0) AddNote(notes, LogDebug, "%s\n", message);
}

// Rows into the buffer, blue, green, red with the reader's bias.
class BitmapSink final : public ImageSink {
 public:
  explicit BitmapSink(ImageBuffer* image) : image_(image) {}
  // Row writes into the rows allocated here, so Size has to succeed first.
  bool Size(const ImageHeader& header) override { return ImageAllocate(image_, header.width, header.height, 24); }
  // The codec's red, green, blue become blue, green, red, each biased by its place: 250 at column
  // 1, row 1 gets 8 added and stops at 255.
  void Row(int32_t y, const uint8_t* in, int) override {
    uint8_t* out = image_->row(y);
    for (int32_t x = 0; x < image_->width; x++, in += 3, out += 3)
      out[0] = DitherBias(in[2], x, y), out[1] = DitherBias(in[1], x, y), out[2] = DitherBias(in[0], x, y);
  }

 private:
  ImageBuffer* image_;
};

class BitmapSource final : public ImageSource {
 public:
  explicit BitmapSource(const ImageView& view) : view_(view) {}
  // Swaps red and blue back without undoing any bias. It steps three bytes a pixel, so the view
  // must be 24-bit.
  void Row(int32_t y, uint8_t* out) override {
    const uint8_t* in = view_.row(y);
    for (int32_t x = 0; x < view_.width; x++, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
  }

 private:
  // A reference, so the view has to outlive the source.
  const ImageView& view_;
};

}  // namespace

bool ReadJpegFile(FILE* file, ImageBuffer* image, ImageNotes* notes) {
  BitmapSink sink(image);
  switch (ImageDecodeJpeg(file, &sink)) {
    case ImageDecode::kDone: return true;
    case ImageDecode::kRefused: AddNote(notes, LogInfo, "Creation of graphical Buffer failed.\n"); return false;
    case ImageDecode::kFailed: break;
  }
  NoteError(notes, sink.message);
  // Rows decoded before the failure are dropped, so no partial picture is left.
  image->pixels.clear();
  return false;
}

JpegWrite WriteJpegFile(FILE* file, const ImageView& view, int32_t quality, ImageNotes* notes) {
  BitmapSource source(view);
  switch (ImageEncodeJpeg(file, view.width, view.height, quality, &source)) {
    case ImageEncode::kWritten: return JpegWrite::kWritten;
    // Passed on without a note, as its own result: _SAVEjpeg answers -1 for it and nil for a
    // failure.
    case ImageEncode::kNoRow: return JpegWrite::kNoRow;
    case ImageEncode::kFailed: break;
  }
  NoteError(notes, source.message);
  return JpegWrite::kFailed;
}
