// The frame decoder on any stream: byte 0 picks the frame's size, byte 1 the
// quality, the rest is the stream. The decoded image codes and decodes again.
#include <cstdint>
#include <vector>

#include "support/fuzz_machine.h"
#include "video_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr int32_t kWidths[] = {8, 16, 24, 64}, kHeights[] = {8, 16, 40, 48};
  int32_t width = kWidths[data[0] & 3], height = kHeights[(data[0] >> 2) & 3];
  int quality = data[1];
  FUZZ_CHECK(VideoFrameCheck(width, height) == VideoFrameFault::kNone);
  std::vector<uint8_t> image(VideoImageBytes(width, height));
  VideoDecode(data + 2, size - 2, width, height, VideoDecoderMultipliers(quality), image.data());
  std::vector<uint8_t> stream = VideoEncode(image.data(), width, height, VideoEncoderDivisors(quality));
  FUZZ_CHECK(stream.size() <= static_cast<size_t>(width) * height / 64 * kVideoBlockRecordMax);
  std::vector<uint8_t> again(image.size());
  VideoDecode(stream.data(), stream.size(), width, height, VideoDecoderMultipliers(quality), again.data());
  return 0;
}
