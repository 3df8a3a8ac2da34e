// The frame codec's speed: _JComp's and _JDecomp's coding of a 640 x 480
// frame at quality 50, frames per second each way. Writes the frame as a PPM
// for vdocodec_libjpeg, then prints "vdocodec SECONDS_PER_FRAME_PAIR
// ENCODE_FPS DECODE_FPS" (best of the runs).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "video_codec.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kQuality = 50, kFrames = 100;

// Shading, edges and a little noise, as a camera gives.
std::vector<uint8_t> Frame() {
  std::vector<uint8_t> image(static_cast<size_t>(kWidth) * kHeight * 4);
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 214013 + 2531011;
      int noise = static_cast<int>((seed >> 16) & 15) - 8;
      double base = 128 + 90 * std::sin(x / 37.0) * std::cos(y / 23.0) + noise;
      if ((x / 80 + y / 60) % 4 == 0) base = 230 + noise;
      uint8_t* px = &image[(static_cast<size_t>(y) * kWidth + x) * 4];
      px[0] = static_cast<uint8_t>(std::clamp(base + 40 * std::sin(y / 19.0), 0.0, 255.0));
      px[1] = static_cast<uint8_t>(std::clamp(base, 0.0, 255.0));
      px[2] = static_cast<uint8_t>(std::clamp(base + 40 * std::cos(x / 29.0), 0.0, 255.0));
    }
  }
  return image;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vdocodec FRAME.ppm\n");
    return 2;
  }
  std::vector<uint8_t> frame = Frame();
  FILE* ppm = std::fopen(argv[1], "wb");
  if (ppm == nullptr) return 1;
  std::fprintf(ppm, "P6\n%d %d\n255\n", kWidth, kHeight);
  for (size_t i = 0; i < frame.size(); i += 4) {
    const uint8_t rgb[3] = {frame[i + 2], frame[i + 1], frame[i]};
    std::fwrite(rgb, 1, 3, ppm);
  }
  std::fclose(ppm);

  VideoCoefficients divisors = VideoEncoderDivisors(kQuality), multipliers = VideoDecoderMultipliers(kQuality);
  std::vector<uint8_t> stream, image(frame.size());
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) stream = VideoEncode(frame.data(), kWidth, kHeight, divisors);
  double encode = Seconds(start) / kFrames;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i)
    VideoDecode(stream.data(), stream.size(), kWidth, kHeight, multipliers, image.data());
  double decode = Seconds(start) / kFrames;
  std::printf("vdocodec %.6f %.0f %.0f %zu\n", encode + decode, 1 / encode, 1 / decode, stream.size());
  return 0;
}
