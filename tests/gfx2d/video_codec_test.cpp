// The frame codec against nibble-exact fixtures and, on a photo-like frame,
// against libjpeg's own coder (cjpeg and djpeg).
#include "video_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks a block codec from its tables up to whole frames. A plane of 64 coefficients in zigzag
// order is written as 4-bit codes, low half of a byte first, and the helpers here turn position
// and value pairs into such a plane and split the written bytes back into nibbles. Table entries,
// single codes and flat blocks are compared exactly; whole frames are encoded, decoded at the same
// quality and judged by their signal-to-noise ratio, at last against the libjpeg tools run as
// separate programs.
std::vector<unsigned> PlaneNibbles(const std::vector<std::pair<int, int>>& placed) {
  int values[64] = {};
  for (auto [position, value] : placed) values[position] = value;
  std::vector<uint8_t> bytes;
  NibbleWriter writer(&bytes);
  VideoWritePlane(values, writer);
  std::vector<unsigned> nibbles;
  for (uint8_t b : bytes) {
    nibbles.push_back(b & 15);
    nibbles.push_back(b >> 4);
  }
  // A plane that ends in a half byte leaves a 0 nibble that is not a code.
  return nibbles;
}

// Pixels are four bytes in the order blue, green, red, unused; the fourth stays 0.
std::vector<uint8_t> Uniform(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < image.size(); i += 4) {
    image[i] = b;
    image[i + 1] = g;
    image[i + 2] = r;
  }
  return image;
}

TEST(VideoCodec, AanFactorsAreTheRoundedProducts) {
  // The divisor and multiplier tables at quality 50 (table scale 100) give
  // the factors back through the luminance table's first entry 16.
  VideoCoefficients mul = VideoDecoderMultipliers(50);
  // 16384 is 1.0 in 14-bit fixed point, so the entry is 262144 >> 13 = 32, twice the table's 16:
  // the multipliers keep one extra bit.
  EXPECT_EQ(mul.value[0][0], (16384 * 16) >> 13);
  const double pi = std::acos(-1.0);
  // The factor is rounded to an integer before the table entry multiplies it: 1.38704 * 16384
  // gives 22725, and 22725 * 12 >> 13 is 33. Rounding after the product could give another last
  // digit.
  auto a = [&](int k) { return k == 0 ? 1.0 : std::cos(k * pi / 16) * std::sqrt(2.0); };
  // Position 2 of the zigzag is natural index 8 (u = 1, v = 0), base 12.
  EXPECT_EQ(mul.value[2][0], static_cast<int>(std::lround(16384 * a(1) * a(0))) * 12 >> 13);
  VideoCoefficients div = VideoEncoderDivisors(50);
  // Divisors keep three extra bits and are rounded by adding half of 2048: (272700 + 1024) >> 11 =
  // 133.
  EXPECT_EQ(div.value[2][0], (static_cast<int>(std::lround(16384 * a(1))) * 12 + 1024) >> 11);
  // Chrominance planes share their value.
  EXPECT_EQ(div.value[63][1], div.value[63][2]);
  // 1247 is the factor for u = v = 7, about 0.0761 * 16384, so the entry is 124477 >> 11 = 60.
  EXPECT_EQ(div.value[63][1], (1247 * 99 + 1024) >> 11);
}

TEST(VideoCodec, QualityClampsToOneAndNinetyNine) {
  for (auto [given, used] : std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {100, 99}, {1000, 99}}) {
    EXPECT_EQ(VideoQualityClamp(given), used);
    // The table builders must clamp by themselves, since the unclamped quality is passed to them
    // here.
    EXPECT_EQ(VideoEncoderDivisors(given).value[5][1], VideoEncoderDivisors(used).value[5][1]) << given;
  }
  // At quality 1 the scale is 5000: every chrominance base clamps to 255.
  EXPECT_EQ(VideoDecoderMultipliers(1).value[63][1], (1247 * 255) >> 13);
}

TEST(VideoCodec, PlaneCodes) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> placed;
    std::vector<unsigned> nibbles;
  };
  // The DC value comes first as a whole byte, high nibble first: 36 is 0x24, so 2, 4. Code 0 ends
  // the plane, and a further 0 fills the byte when the count is odd. Stored values leave out zero:
  // a positive v is written as v - 1, a negative one in two's complement, in 2 bits for -2 to 2
  // and in 4 bits for -8 to 8. So 5, -8, 8, 3 become 4, 8, 7, 2, and the small pair 2, -2 becomes
  // 1 << 2 | 2. Larger values follow code 15 as a full byte.
  const std::vector<Case> cases = {
      {"all AC zero", {{0, 36}}, {2, 4, 0, 0}},
      {"negative DC", {{0, -2}}, {15, 14, 0, 0}},
      {"seven zeros then +1", {{8, 1}}, {0, 0, 1, 4, 0, 0}},
      {"one zero then -1, three zeros then +1", {{2, -1}, {6, 1}}, {0, 0, 3, 6, 0, 0}},
      {"four zeros then -1", {{5, -1}}, {0, 0, 9, 12, 15, 0}},
      {"two zeros then a run of five small values",
       {{3, 2}, {4, -2}, {5, 1}, {6, -1}, {7, 2}, {8, 1}},
       {0, 0, 8, 7, 1 << 2 | 2, 0 << 2 | 3, 1 << 2 | 0, 11, 0, 0}},
      {"one zero then three small values", {{2, 2}, {3, 1}, {4, -2}}, {0, 0, 8, 1, 1 << 2 | 0, 2 << 2, 0, 0}},
      {"four zeros then 5, -8, 8, 3, 7",
       {{5, 5}, {6, -8}, {7, 8}, {8, 3}, {9, 7}},
       {0, 0, 9, 15, 4, 8, 7, 2, 11, 6, 0, 0}},
      {"code-14 remainder before a large value", {{4, 50}}, {0, 0, 14, 14, 14, 15, 3, 2, 0, 0}},
      {"five zeros then a large value", {{6, -9}}, {0, 0, 1, 15, 15, 7, 0, 0}},
      {"small pair, then one nibble value", {{1, 1}, {2, -1}, {3, 6}}, {0, 0, 10, 3, 11, 5, 0, 0}},
      {"three nibble values", {{1, 3}, {2, -3}, {3, 8}, {4, 1}}, {0, 0, 13, 2, 13, 7, 11, 0, 0, 0}},
      {"two nibble values", {{1, 4}, {2, -1}}, {0, 0, 12, 3, 15, 0}},
      {"value at 63", {{63, -1}}, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 0}},
      {"full 127 and -128", {{0, 127}, {1, -128}}, {7, 15, 15, 8, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaneNibbles(c.placed), c.nibbles) << c.what;
}

TEST(VideoCodec, EveryCodeDecodes) {
  struct Case {
    const char* what;
    std::vector<unsigned> nibbles;
    std::vector<std::pair<int, int>> placed;
  };
  // Code 1 skips five zeros and code 14 one; codes 2 to 7 skip one, two or three zeros and place
  // +1 or -1. After code 8 a nibble holds an extra zero in bit 2 and the count less two below it:
  // 7 means two zeros, then five small values. After code 9, 15 means four zeros, then four
  // values. Codes 11 to 13 give one to three nibble values. In the last case twelve codes 1 and a
  // code 14 skip to position 61, so 2 and 3 land on 62 and 63 and the 4 is dropped.
  const std::vector<Case> cases = {
      {"code 0", {2, 4, 0}, {{0, 36}}},
      {"code 1 then 2", {0, 0, 1, 2}, {{7, 1}}},
      {"code 3", {0, 0, 3}, {{2, -1}}},
      {"codes 4 and 5", {0, 0, 4, 5}, {{3, 1}, {6, -1}}},
      {"codes 6 and 7", {0, 0, 6, 7}, {{4, 1}, {8, -1}}},
      {"code 8, five values", {0, 0, 8, 7, 6, 3, 4}, {{3, 2}, {4, -2}, {5, 1}, {6, -1}, {7, 2}}},
      {"code 8, two values", {0, 0, 8, 0, 9}, {{2, -2}, {3, 2}}},
      {"code 9", {0, 0, 9, 15, 4, 8, 7, 2}, {{5, 5}, {6, -8}, {7, 8}, {8, 3}}},
      {"code 10", {0, 0, 10, 3}, {{1, 1}, {2, -1}}},
      {"codes 11, 12, 13", {0, 0, 11, 7, 12, 8, 0, 13, 1, 2, 15}, {{1, 8}, {2, -8}, {3, 1}, {4, 2}, {5, 3}, {6, -1}}},
      {"code 14 then 15", {0, 0, 14, 15, 8, 0}, {{2, -128}}},
      {"code 15 positive", {0, 0, 15, 7, 15}, {{1, 127}}},
      {"values past 63 are dropped", {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 14, 13, 1, 2, 3}, {{62, 2}, {63, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    NibbleWriter writer(&bytes);
    for (unsigned n : c.nibbles) writer.Put(n);
    // Many cases carry no closing 0: past the end the reader supplies 0, which is the end code.
    NibbleReader reader(bytes.data(), bytes.size());
    // Left unset on purpose: all 64 entries are compared, so the reader has to write the zeros
    // too.
    int values[64];
    VideoReadPlane(reader, values);
    int expected[64] = {};
    for (auto [position, value] : c.placed) expected[position] = value;
    EXPECT_EQ(std::vector<int>(values, values + 64), std::vector<int>(expected, expected + 64)) << c.what;
  }
}

TEST(VideoCodec, UniformBlocks) {
  struct Case {
    uint8_t grey;
    int quality;
    std::vector<uint8_t> stream;
  };
  // DC = 64 (Y - 128) over the divisor; 153 at quality 99 gives 200 and -113
  // at quality 90 gives -301, both clamped.
  const std::vector<Case> cases = {
      {200, 50, {0x42, 0, 0, 0, 0}},
      {128, 50, {0, 0, 0, 0, 0}},
      {153, 99, {0xF7, 0, 0, 0, 0}},
      {15, 90, {0x08, 0, 0, 0, 0}},
  };
  // For grey 200 at quality 50 the DC is 64 * 72 / 128 = 36, or nibbles 2, 4, then the end code.
  // Each of the two chrominance planes is 0, 0, 0. That makes nine nibbles, so five bytes, the
  // first being 0x42 as the low half is filled first. The clamped 127 and -128 give 0xF7 and 0x08
  // the same way.
  for (const Case& c : cases) {
    auto image = Uniform(8, 8, c.grey, c.grey, c.grey);
    EXPECT_EQ(VideoEncode(image.data(), 8, 8, VideoEncoderDivisors(c.quality)), c.stream) << int(c.grey);
  }
}

TEST(VideoCodec, RecordsStartOnBytes) {
  // Two blocks of 16 x 8: the first record's odd last nibble is padded.
  auto image = Uniform(16, 8, 200, 200, 200);
  auto stream = VideoEncode(image.data(), 16, 8, VideoEncoderDivisors(50));
  EXPECT_EQ(stream, (std::vector<uint8_t>{0x42, 0, 0, 0, 0, 0x42, 0, 0, 0, 0}));
  // Height before width is the native's business; here a 16 x 8 frame
  // decodes to two flat blocks of the 5-6-5 grey.
  std::vector<uint8_t> decoded(16 * 8 * 4, 0xEE);
  VideoDecode(stream.data(), stream.size(), 16, 8, VideoDecoderMultipliers(50), decoded.data());
  // The buffer was filled with 0xEE, which fails these masks, so a pixel the decoder did not write
  // is noticed, and so is a fourth byte it left alone.
  for (size_t i = 0; i < decoded.size(); i += 4) {
    ASSERT_EQ(decoded[i] & 0x07, 0);
    ASSERT_EQ(decoded[i + 1] & 0x03, 0);
    ASSERT_NEAR(decoded[i + 1], 200, 4);
    ASSERT_EQ(decoded[i + 3], 0);
  }
}

TEST(VideoCodec, FrameChecks) {
  struct Case {
    int32_t width, height;
    VideoFrameFault fault;
  };
  const std::vector<Case> cases = {
      {16, 8, VideoFrameFault::kNone},        {0, 8, VideoFrameFault::kEmpty},
      {8, 0, VideoFrameFault::kEmpty},        {12, 8, VideoFrameFault::kWidth},
      {8, 12, VideoFrameFault::kHeight},      {-8, 8, VideoFrameFault::kTooLarge},
      {8, -8, VideoFrameFault::kTooLarge},    {32768, 16384, VideoFrameFault::kTooLarge},
      {32768, 16376, VideoFrameFault::kNone},
  };
  // The size limit is on bytes: 32768 x 16384 x 4 is exactly 2^31, one more than an int32_t holds,
  // while eight rows fewer still fit. Negative sides that are multiples of 8 also count as too
  // large.
  for (const Case& c : cases) EXPECT_EQ(VideoFrameCheck(c.width, c.height), c.fault) << c.width << " x " << c.height;
}

TEST(VideoCodec, ShortStreamsDecodeToFlatPlanes) {
  // Missing nibbles read as 0: every plane after the end is DC 0, all zero.
  std::vector<uint8_t> decoded(8 * 16 * 4);
  // The byte holds the DC 36 of the first block alone; its other codes and the whole second record
  // lie past the end.
  const uint8_t one_byte = 0x42;
  VideoDecode(&one_byte, 1, 8, 16, VideoDecoderMultipliers(50), decoded.data());
  const size_t second_block = 8 * 8 * 4;
  EXPECT_EQ(decoded[second_block + 1], 128);
  VideoDecode(nullptr, 0, 8, 16, VideoDecoderMultipliers(50), decoded.data());
  EXPECT_EQ(decoded[1], 128);
}

// A frame with smooth shading, edges, bright and dark areas and a little
// noise, as a camera gives.
std::vector<uint8_t> PhotoFrame(int width, int height) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * 4);
  // A fixed seed and unsigned wraparound give the same noise on every run, so the quality
  // comparisons do not vary.
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 214013 + 2531011;
      double noise = static_cast<int>((seed >> 16) & 15) - 7.5;
      double base = 128 + 100 * std::sin(x / 23.0) * std::cos(y / 31.0) + noise;
      if ((x / 40 + y / 40) % 3 == 0) base = 245 - noise / 2;
      // Dark stripes in the lower right quarter, drawn over the bright tiles. Where x is less than
      // y the remainder is negative and so below 20, which makes that whole corner dark.
      if (x > width / 2 && y > height / 2 && (x - y) % 50 < 20) base = 12 + noise / 2;
      uint8_t* px = &image[(static_cast<size_t>(y) * width + x) * 4];
      // The clamp is needed: a bright tile reaches about 248, and the sine can add 30 to it, while
      // converting a double beyond 255 to a byte is undefined.
      px[0] = static_cast<uint8_t>(std::clamp(base + 30 * std::sin(y / 17.0), 0.0, 255.0));
      px[1] = static_cast<uint8_t>(std::clamp(base, 0.0, 255.0));
      px[2] = static_cast<uint8_t>(std::clamp(base + 40 * std::cos(x / 13.0), 0.0, 255.0));
      px[3] = 0;
    }
  }
  return image;
}

// Peak signal-to-noise ratio in dB over blue, green and red; the fourth byte is left out. A mean
// squared error of 4 gives about 42 dB, and equal images give infinity. `b` must be at least as
// long as `a`.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    for (int c = 0; c < 3; ++c, ++n) {
      double d = static_cast<double>(a[i + c]) - b[i + c];
      sum += d * d;
    }
  }
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// The stream does not record its quality, so both tables have to be built from the same one. The
// loss of the 5-6-5 output is part of the result.
double RoundTripPsnr(const std::vector<uint8_t>& frame, int width, int height, int quality) {
  auto stream = VideoEncode(frame.data(), width, height, VideoEncoderDivisors(quality));
  std::vector<uint8_t> decoded(frame.size());
  VideoDecode(stream.data(), stream.size(), width, height, VideoDecoderMultipliers(quality), decoded.data());
  return Psnr(frame, decoded);
}

constexpr int kWidth = 160, kHeight = 120;

TEST(VideoCodec, QualityOrdersTheRoundTrip) {
  auto frame = PhotoFrame(kWidth, kHeight);
  double previous = 0;
  // The list stops at 75 because there the first luminance entry is 8 and its divisor 64, so the
  // DC is simply Y - 128 and still fits -128 to 127.
  for (int q : {10, 20, 30, 40, 50, 60, 70, 75}) {
    double psnr = RoundTripPsnr(frame, kWidth, kHeight, q);
    EXPECT_GT(psnr, previous) << "quality " << q;
    previous = psnr;
  }
  // Higher qualities clamp the quantised DC of bright and dark blocks.
  previous = 1000;
  // At 80 the entry falls to 6 and the divisor to 48, so a block more than about 95 above mid grey
  // already reaches the limit of 127. The finer the table, the more blocks are cut off, so the
  // ratio falls as quality rises.
  for (int q : {80, 85, 90, 95, 99}) {
    double psnr = RoundTripPsnr(frame, kWidth, kHeight, q);
    EXPECT_LT(psnr, previous) << "quality " << q;
    previous = psnr;
  }
}

TEST(VideoCodec, CloseToLibjpegAtQuality50) {
  // A missing tool fails the test rather than skipping it, so the comparison cannot drop out
  // unnoticed.
  if (std::system("command -v cjpeg >/dev/null && command -v djpeg >/dev/null") != 0) {
    GTEST_FAIL() << "cjpeg and djpeg (libjpeg-turbo-progs) are needed: ./vesk setup";
  }
  auto frame = PhotoFrame(kWidth, kHeight);
  auto dir = std::filesystem::temp_directory_path() / ("vdocodec_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the file, which flushes it before cjpeg opens it.
    std::ofstream ppm(dir / "frame.ppm", std::ios::binary);
    ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    // PPM wants red first while the frame is stored blue first, hence the reversed indexes.
    for (size_t i = 0; i < frame.size(); i += 4) ppm << frame[i + 2] << frame[i + 1] << frame[i];
  }
  std::string cmd =
      "cd '" + dir.string() + "' && cjpeg -quality 50 frame.ppm > frame.jpg && djpeg -pnm frame.jpg > back.ppm";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "back.ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Exactly one whitespace byte separates the header from the pixels; skipping more could swallow
  // a pixel whose value looks like a space.
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  std::vector<uint8_t> theirs(frame.size());
  for (size_t i = 0; i < theirs.size(); i += 4) {
    char rgb[3];
    in.read(rgb, 3);
    // Cut to 5-6-5 like the output of this codec, so that both sides carry the same loss of colour
    // depth and only the coding is compared.
    theirs[i] = static_cast<uint8_t>(rgb[2]) & 0xF8;
    theirs[i + 1] = static_cast<uint8_t>(rgb[1]) & 0xFC;
    theirs[i + 2] = static_cast<uint8_t>(rgb[0]) & 0xF8;
  }
  std::filesystem::remove_all(dir);
  double ours = RoundTripPsnr(frame, kWidth, kHeight, 50), libjpeg = Psnr(frame, theirs);
  EXPECT_GT(ours, libjpeg - 2) << "ours " << ours << " dB, libjpeg " << libjpeg << " dB";
}

}  // namespace
