// JPEG and PNG files decoded row by row for the caller to lay out, JPEG
// files encoded from the caller's rows, and the textures' RGBA pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// The library's text for a failure: at least libjpeg's longest message.
constexpr size_t kImageMessageSize = 200;

struct ImageHeader {
  int32_t width = 0;
  int32_t height = 0;
  size_t row_bytes = 0;        // one decoded row: width x 3 or 4 bytes
  uint8_t background[3] = {};  // red, green, blue of PNG's bKGD, else black
};

// Where a decoder hands what it reads. The calls must not throw: the
// libraries' errors longjmp across the decoder's frames.
class ImageSink {
 public:
  // Before any pixel buffer is allocated; false refuses the picture.
  virtual bool Size(const ImageHeader& header) = 0;
  // Row y, top row first: width pixels of 3 (RGB) or 4 (RGBA) bytes.
  virtual void Row(int32_t y, const uint8_t* pixels, int channels) = 0;
  char message[kImageMessageSize] = {};  // the library's error, or empty

 protected:
  ~ImageSink() = default;
};

enum class ImageDecode { kDone, kRefused, kFailed };

// Decode from the file's position. JPEG: grey files come out as RGB, other
// component counts than 1 and 3 (CMYK) fail with no message. PNG: a file not
// of the type fails; sides past the maxima are the library's errors. kRefused
// when the sink's Size refused.
ImageDecode ImageDecodeJpeg(FILE* file, ImageSink* sink);
// A motion-JPEG frame in memory, each chroma sample shared by the pixels it
// covers, as YUYV frames are read.
ImageDecode ImageDecodeJpegFrame(const uint8_t* bytes, size_t length, ImageSink* sink);
ImageDecode ImageDecodePng(FILE* file, uint32_t max_width, uint32_t max_height, ImageSink* sink);

// Where a JPEG encoder takes its rows.
class ImageSource {
 public:
  // Fills row y, top row first: width RGB pixels.
  virtual void Row(int32_t y, uint8_t* rgb) = 0;
  char message[kImageMessageSize] = {};  // the library's error, or empty

 protected:
  ~ImageSource() = default;
};

enum class ImageEncode { kWritten, kNoRow, kFailed };
// Baseline tables at the quality (the library's scale); kNoRow when the row
// buffer cannot be allocated.
ImageEncode ImageEncodeJpeg(FILE* file, int32_t width, int32_t height, int32_t quality, ImageSource* source);

struct ImagePixels {
  std::unique_ptr<uint8_t[]> rgba;
  int32_t width = 0;
  int32_t height = 0;
};

// RGBA, bottom row first, read from the file's start; false (out untouched)
// for a file that is not of the type, fails to decode, has a side outside
// 1..max_side or whose pixels cannot be allocated. Alpha is 255 where the
// file has none.
bool ImageReadJpeg(FILE* file, int32_t max_side, ImagePixels* out);
bool ImageReadPng(FILE* file, int32_t max_side, ImagePixels* out);
