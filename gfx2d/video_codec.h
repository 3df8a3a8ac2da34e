// The frame codec of VDOCODEC.pkg: 8 x 8 blocks through a fast integer DCT,
// JPEG tables scaled by a quality, and a headerless stream of 4-bit codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kVideoPlanes = 3;
// Three planes of at most 2 + 63 x 3 nibbles each.
constexpr size_t kVideoBlockRecordMax = 287;

// 1 ... 99.
int VideoQualityClamp(int quality);

// Per zigzag position, the value of each plane (luminance, chrominance twice).
struct VideoCoefficients {
  int32_t value[64][kVideoPlanes];
};
VideoCoefficients VideoEncoderDivisors(int quality);
VideoCoefficients VideoDecoderMultipliers(int quality);

enum class VideoFrameFault { kNone, kEmpty, kWidth, kHeight, kTooLarge };
// A frame's width and height must be positive multiples of 8 whose image
// (4 bytes a pixel) stays below 2^31 bytes.
VideoFrameFault VideoFrameCheck(int32_t width, int32_t height);
// Bytes of the image of a frame that passed the check.
size_t VideoImageBytes(int32_t width, int32_t height);

// Nibbles two to a byte, the first in the low four bits.
class NibbleWriter {
 public:
  explicit NibbleWriter(std::vector<uint8_t>* out) : out_(out) {}
  void Put(unsigned nibble);
  // The next record starts on a fresh byte.
  void Align() { half_ = false; }

 private:
  std::vector<uint8_t>* out_;
  bool half_ = false;
};

// Reads past the end as 0, which ends every plane that follows.
class NibbleReader {
 public:
  NibbleReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  unsigned Get();
  void Align();

 private:
  const uint8_t* data_;
  size_t length_;
  size_t byte_ = 0;
  bool half_ = false;
};

// One plane's 64 quantised values in zigzag order, each in -128 ... 127.
void VideoWritePlane(const int values[64], NibbleWriter& writer);
void VideoReadPlane(NibbleReader& reader, int values[64]);

// Codes a checked frame; image holds VideoImageBytes(width, height) bytes.
std::vector<uint8_t> VideoEncode(const uint8_t* image, int32_t width, int32_t height,
                                 const VideoCoefficients& divisors);
// Decodes a checked frame into image (VideoImageBytes bytes); reads nothing
// past stream + length.
void VideoDecode(const uint8_t* stream, size_t length, int32_t width, int32_t height,
                 const VideoCoefficients& multipliers, uint8_t* image);
