/*
 * Compresses 4-byte pixels into a stream of nibbles and back, in 8 by 8 blocks of one brightness
 * and two colour-difference planes. Encoding runs a forward DCT, divides by a quality table, and
 * writes the coefficients in zigzag order as run codes; decoding mirrors each step. The stream
 * stores neither size nor quality, so the decoder must be given the encoder's values. Both sides
 * share the zigzag order, the code numbers and the wrapping arithmetic, so a change to one needs
 * the matching change in the other.
 */
#include "video_codec.h"

#include <algorithm>
#include <limits>

namespace {

// Maps a position in the stream to row * 8 + column in the block; kZigzag[2] = 8 is row 1, column
// 0. Low frequencies come first, which gathers the zeros at the end.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ITU-T T.81 Annex K, tables K.1 and K.2.
constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// 16384 a(u) a(v), a(0) = 1, a(k) = cos(k pi / 16) sqrt(2).
constexpr int kAanScale[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520, 22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906, 19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520, 12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,
    8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446, 4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};

// The format's products are 32-bit and wrap; compute wide and wrap explicitly.
int32_t Wrap32(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }
int32_t Wrap16(int64_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x)); }
// Multiplies by a 16.16 fixed-point factor. The product wraps before the division, and the
// division truncates toward zero: Mul(-1, 46341) is 0, where a right shift would give -1.
// Replacing it with a shift would change the output.
int32_t Mul(int32_t x, int32_t m) { return Wrap32(static_cast<int64_t>(x) * m) / 65536; }
int32_t Add(int32_t a, int32_t b) { return Wrap32(static_cast<int64_t>(a) + b); }
int32_t Sub(int32_t a, int32_t b) { return Wrap32(static_cast<int64_t>(a) - b); }

// One pass of the fast forward DCT over d[0], d[step], ... d[7 step].
void ForwardPass(int32_t* d, int step) {
  int32_t tmp0 = Add(d[0], d[7 * step]), tmp7 = Sub(d[0], d[7 * step]);
  int32_t tmp1 = Add(d[step], d[6 * step]), tmp6 = Sub(d[step], d[6 * step]);
  int32_t tmp2 = Add(d[2 * step], d[5 * step]), tmp5 = Sub(d[2 * step], d[5 * step]);
  int32_t tmp3 = Add(d[3 * step], d[4 * step]), tmp4 = Sub(d[3 * step], d[4 * step]);

  int32_t tmp10 = Add(tmp0, tmp3), tmp13 = Sub(tmp0, tmp3);
  int32_t tmp11 = Add(tmp1, tmp2), tmp12 = Sub(tmp1, tmp2);
  d[0] = Add(tmp10, tmp11);
  d[4 * step] = Sub(tmp10, tmp11);
  // 46341 / 65536 is about 0.7071. The outputs keep the scale factors of the fast DCT, which
  // BuildTable folds into the quantiser through kAanScale, so this pass is not a plain DCT by
  // itself.
  int32_t z1 = Mul(Add(tmp12, tmp13), 46341);
  d[2 * step] = Add(tmp13, z1);
  d[6 * step] = Sub(tmp13, z1);

  tmp10 = Add(tmp4, tmp5);
  tmp11 = Add(tmp5, tmp6);
  tmp12 = Add(tmp6, tmp7);
  int32_t z5 = Mul(Sub(tmp10, tmp12), 25080);
  int32_t z2 = Add(Mul(tmp10, 35468), z5);
  int32_t z4 = Add(Mul(tmp12, 85627), z5);
  int32_t z3 = Mul(tmp11, 46341);
  int32_t z11 = Add(tmp7, z3), z13 = Sub(tmp7, z3);
  d[5 * step] = Add(z13, z2);
  d[3 * step] = Sub(z13, z2);
  d[step] = Add(z11, z4);
  d[7 * step] = Sub(z11, z4);
}

// One pass of the fast inverse DCT, without dequantising or descaling.
void InversePass(int32_t* d, int step) {
  int32_t tmp10 = Add(d[0], d[4 * step]), tmp11 = Sub(d[0], d[4 * step]);
  int32_t tmp13 = Add(d[2 * step], d[6 * step]);
  // 92682 / 65536 is about 1.4142. The inputs must already carry the kAanScale factors, which the
  // decoder's multipliers supply.
  int32_t tmp12 = Sub(Mul(Sub(d[2 * step], d[6 * step]), 92682), tmp13);
  int32_t tmp0 = Add(tmp10, tmp13), tmp3 = Sub(tmp10, tmp13);
  int32_t tmp1 = Add(tmp11, tmp12), tmp2 = Sub(tmp11, tmp12);

  int32_t z13 = Add(d[5 * step], d[3 * step]), z10 = Sub(d[5 * step], d[3 * step]);
  int32_t z11 = Add(d[step], d[7 * step]), z12 = Sub(d[step], d[7 * step]);
  int32_t tmp7 = Add(z11, z13);
  tmp11 = Mul(Sub(z11, z13), 92682);
  int32_t z5 = Mul(Add(z10, z12), 121095);
  tmp10 = Sub(Mul(z12, 70936), z5);
  tmp12 = Sub(z5, Mul(z10, 171254));
  int32_t tmp6 = Sub(tmp12, tmp7);
  int32_t tmp5 = Sub(tmp11, tmp6);
  int32_t tmp4 = Add(tmp10, tmp5);

  d[0] = Add(tmp0, tmp7);
  d[7 * step] = Sub(tmp0, tmp7);
  d[step] = Add(tmp1, tmp6);
  d[6 * step] = Sub(tmp1, tmp6);
  d[2 * step] = Add(tmp2, tmp5);
  d[5 * step] = Sub(tmp2, tmp5);
  d[4 * step] = Add(tmp3, tmp4);
  d[3 * step] = Sub(tmp3, tmp4);
}

// The result stays in 1..255, so no step becomes zero. With base 16, scale 100 gives 16, scale 2
// gives 0 raised to 1, and scale 5000 gives 800 cut to 255.
int ScaledQuant(int base, int scale) { return std::clamp((scale * base + 50) / 100, 1, 255); }

// Turns quality into a percentage of the base tables: 25 gives 200, 50 gives 100, 99 gives 2.
// Clamping comes first because a quality of 0 would divide by zero.
int QualityScale(int quality) {
  quality = VideoQualityClamp(quality);
  return quality < 50 ? 5000 / quality : 200 - 2 * quality;
}

// Stores entries by zigzag position, while the base tables are indexed by row and column, hence
// the lookup through n. The largest product, 31521 * 255, fits in an int. Planes 1 and 2 share the
// chrominance values.
template <typename Derive>
VideoCoefficients BuildTable(int quality, Derive derive) {
  int scale = QualityScale(quality);
  VideoCoefficients table{};
  for (int k = 0; k < 64; ++k) {
    int n = kZigzag[k];
    int32_t lum = derive(kAanScale[n] * ScaledQuant(kLuminance[n], scale));
    int32_t chr = derive(kAanScale[n] * ScaledQuant(kChrominance[n], scale));
    table.value[k][0] = lum;
    table.value[k][1] = chr;
    table.value[k][2] = chr;
  }
  return table;
}

// 2-bit codes of +1, +2, -2, -1.
unsigned TwoBit(int v) { return v == 1 ? 0 : v == 2 ? 1 : v == -2 ? 2 : 3; }
// The mask lets callers pass a whole nibble to read its low pair; the high pair needs a shift
// first.
int FromTwoBit(unsigned code) {
  static constexpr int kValues[4] = {1, 2, -2, -1};
  return kValues[code & 3];
}
// Zero has no code, which leaves room for 8: 1..8 become 0..7 and -8..-1 become 8..15. Callers
// must check IsNibble first.
unsigned FourBit(int v) { return v > 0 ? static_cast<unsigned>(v - 1) : static_cast<unsigned>(v + 16); }
int FromFourBit(unsigned code) { return code < 8 ? static_cast<int>(code) + 1 : static_cast<int>(code) - 16; }

bool IsSmall(int v) { return v >= -2 && v <= 2 && v != 0; }
bool IsNibble(int v) { return v >= -8 && v <= 8 && v != 0; }

template <typename Pred>
int RunFrom(const int values[64], int from, Pred pred) {
  int n = 0;
  while (from + n <= 63 && pred(values[from + n])) ++n;
  return n;
}

// High nibble first, in two's complement: -3 goes out as 15, 13. The value must fit in -128..127,
// which the clamp in VideoEncode ensures.
void PutByte(NibbleWriter& writer, int v) {
  writer.Put(static_cast<unsigned>(v >> 4) & 15);
  writer.Put(static_cast<unsigned>(v) & 15);
}

// After the zeros of a run that ends in a value, the value and those after it.
int WriteAfterZeros(const int c[64], int zeros, int s, NibbleWriter& writer) {
  int v = c[s];
  // A value too wide for a nibble is not written here. Each zero gets its own code 14, and
  // returning s leaves the value to WriteValues on the next turn of the caller's loop.
  if (v < -8 || v > 8) {
    for (int i = 0; i < zeros; ++i) writer.Put(14);
    return s;
  }
  // One nibble holds both run and sign, codes 2 to 7: two zeros and then -1 give 5. Four zeros
  // would give 8, which already means something else, so that case falls through.
  if ((v == 1 || v == -1) && zeros <= 3) {
    writer.Put(static_cast<unsigned>(2 * zeros + (v == 1 ? 0 : 1)));
    return s + 1;
  }
  int n = RunFrom(c, s, IsSmall);
  // The head packs zeros 1..4 and a count of 2..5 into one nibble. Two zeros followed by 2, 1, -1
  // and a zero give 8, 5, 4, 12; the unused low pair of the last nibble is 0 and the reader
  // ignores it.
  if (n >= 2) {
    int t = std::min(n, 5);
    writer.Put(8);
    writer.Put(static_cast<unsigned>((zeros - 1) * 4 + (t - 2)));
    for (int i = 0; i < t; i += 2) {
      unsigned low = i + 1 < t ? TwoBit(c[s + i + 1]) : 0;
      writer.Put(TwoBit(c[s + i]) << 2 | low);
    }
    return s + t;
  }
  // v is non-zero and within -8..8 here, so t is at least 1. One zero, then 5 and another zero,
  // give 9, 0, 4.
  int t = std::min(RunFrom(c, s, IsNibble), 4);
  writer.Put(9);
  writer.Put(static_cast<unsigned>((zeros - 1) * 4 + (t - 1)));
  for (int i = 0; i < t; ++i) writer.Put(FourBit(c[s + i]));
  return s + t;
}

// A non-zero value at p and those after it.
int WriteValues(const int c[64], int p, NibbleWriter& writer) {
  int v = c[p];
  if (v < -8 || v > 8) {
    writer.Put(15);
    PutByte(writer, v);
    return p + 1;
  }
  if (RunFrom(c, p, IsSmall) >= 2) {
    writer.Put(10);
    writer.Put(TwoBit(c[p]) << 2 | TwoBit(c[p + 1]));
    return p + 2;
  }
  // Codes 11 to 13 carry the count: 7, -3 and then a zero give 12, 6, 13.
  int m = std::min(RunFrom(c, p, IsNibble), 3);
  writer.Put(static_cast<unsigned>(10 + m));
  for (int i = 0; i < m; ++i) writer.Put(FourBit(c[p + i]));
  return p + m;
}

int ReadByte(NibbleReader& reader) {
  // Read in its own statement because the operands of | have no fixed evaluation order, and the
  // high nibble must be taken first.
  unsigned high = reader.Get();
  return static_cast<int8_t>(static_cast<uint8_t>(high << 4 | reader.Get()));
}

}  // namespace

int VideoQualityClamp(int quality) { return std::clamp(quality, 1, 99); }

VideoCoefficients VideoEncoderDivisors(int quality) {
  // The shift leaves a factor of 8 on the quantiser step, matching the gain of the two forward
  // passes. At quality 50 the first luminance entry is (16384 * 16 + 1024) >> 11 = 128, so a flat
  // block of 10 sums to 640 and quantises to 5.
  return BuildTable(quality, [](int32_t product) { return std::max((product + 1024) >> 11, 1); });
}

VideoCoefficients VideoDecoderMultipliers(int quality) {
  // Keeps a factor of 2, removed with the rest of the scaling by the division by 16 in
  // VideoDecode. At quality 50 the first entry is 32: a stored 5 becomes 160, and 160 / 16
  // restores 10.
  return BuildTable(quality, [](int32_t product) { return product >> 13; });
}

// Zero is tested before sign, so a zero width with a negative height reports kEmpty. The size is
// computed in 64 bits because the product could overflow an int32_t: 23168 by 23168 passes, 23176
// by 23176 does not.
VideoFrameFault VideoFrameCheck(int32_t width, int32_t height) {
  if (width == 0 || height == 0) return VideoFrameFault::kEmpty;
  if (width < 0 || height < 0) return VideoFrameFault::kTooLarge;
  if (width % 8 != 0) return VideoFrameFault::kWidth;
  if (height % 8 != 0) return VideoFrameFault::kHeight;
  if (static_cast<int64_t>(width) * height * 4 > std::numeric_limits<int32_t>::max()) return VideoFrameFault::kTooLarge;
  return VideoFrameFault::kNone;
}

// Call after VideoFrameCheck: a negative side would turn into a huge size_t.
size_t VideoImageBytes(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// Fills the low half of a byte first: 3 and then 10 give 0xA3. The second nibble is merged into
// the vector's last byte, so nothing else may append to it between the two.
void NibbleWriter::Put(unsigned nibble) {
  nibble &= 15;
  if (half_) {
    out_->back() = static_cast<uint8_t>(out_->back() | nibble << 4);
  } else {
    out_->push_back(static_cast<uint8_t>(nibble));
  }
  half_ = !half_;
}

unsigned NibbleReader::Get() {
  // Past the end each nibble reads as 0, which is also the end-of-plane code. A truncated stream
  // therefore ends its plane, and later blocks decode to pixels of 128, 128, 128, 0.
  if (byte_ >= length_) return 0;
  unsigned byte = data_[byte_];
  if (half_) {
    ++byte_;
    half_ = false;
    return byte >> 4;
  }
  half_ = true;
  return byte & 15;
}

void NibbleReader::Align() {
  if (half_) {
    ++byte_;
    half_ = false;
  }
}

void VideoWritePlane(const int c[64], NibbleWriter& writer) {
  PutByte(writer, c[0]);
  int p = 1;
  while (p <= 63) {
    if (c[p] != 0) {
      p = WriteValues(c, p, writer);
      continue;
    }
    int z = RunFrom(c, p, [](int v) { return v == 0; });
    // Zeros up to position 63 become a single code 0. When position 63 holds a value no end code
    // is written, and the reader stops by its own count.
    if (p + z > 63) {
      writer.Put(0);
      return;
    }
    // Code 1 stands for five zeros. A run of 12 writes it twice and passes 2 to WriteAfterZeros; a
    // run of 10 leaves nothing over, and the loop goes on at the value itself.
    for (int i = 0; i < z / 5; ++i) writer.Put(1);
    int s = p + z;
    p = z % 5 == 0 ? s : WriteAfterZeros(c, z % 5, s, writer);
  }
}

void VideoReadPlane(NibbleReader& reader, int values[64]) {
  std::fill(values, values + 64, 0);
  values[0] = ReadByte(reader);
  int p = 1;
  // Values a code would place past position 63 are dropped.
  auto place = [&](int v) {
    if (p <= 63) values[p] = v;
    ++p;
  };
  // Skipped positions need no write because the block was zeroed at the start.
  auto skip = [&](int zeros) { p += zeros; };
  while (p <= 63) {
    unsigned code = reader.Get();
    switch (code) {
      case 0: return;
      case 1: skip(5); break;
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        skip(static_cast<int>(code / 2));
        place(code % 2 == 0 ? 1 : -1);
        break;
      case 8: {
        unsigned head = reader.Get();
        skip(static_cast<int>(head / 4) + 1);
        unsigned count = 2 + head % 4;
        for (unsigned i = 0; i < count; i += 2) {
          unsigned nibble = reader.Get();
          place(FromTwoBit(nibble >> 2));
          if (i + 1 < count) place(FromTwoBit(nibble));
        }
        break;
      }
      case 9: {
        unsigned head = reader.Get();
        skip(static_cast<int>(head / 4) + 1);
        for (unsigned i = 0; i < 1 + head % 4; ++i) place(FromFourBit(reader.Get()));
        break;
      }
      case 10: {
        unsigned nibble = reader.Get();
        place(FromTwoBit(nibble >> 2));
        place(FromTwoBit(nibble));
        break;
      }
      case 11:
      case 12:
      case 13:
        for (unsigned i = 0; i < code - 10; ++i) place(FromFourBit(reader.Get()));
        break;
      case 14: skip(1); break;
      default: place(ReadByte(reader)); break;
    }
  }
}

std::vector<uint8_t> VideoEncode(const uint8_t* image, int32_t width, int32_t height,
                                 const VideoCoefficients& divisors) {
  std::vector<uint8_t> stream;
  size_t columns = static_cast<size_t>(width) / 8, blocks = columns * (static_cast<size_t>(height) / 8);
  stream.reserve(blocks * 64);
  size_t pitch = static_cast<size_t>(width) * 4;
  NibbleWriter writer(&stream);
  // Quantising multiplies by ceil(2^32 / d): exact for the dividends here
  // (below 2^17, with d below 2^15, their product stays below 2^32).
  uint64_t reciprocals[64][kVideoPlanes];
  for (int z = 0; z < 64; ++z) {
    for (int plane = 0; plane < kVideoPlanes; ++plane) {
      uint64_t d = static_cast<uint64_t>(divisors.value[z][plane]);
      // Divisors must be non-zero, as those from VideoEncoderDivisors are.
      reciprocals[z][plane] = ((uint64_t{1} << 32) + d - 1) / d;
    }
  }
  int32_t planes[kVideoPlanes][64];
  for (size_t k = 0; k < blocks; ++k) {
    // Blocks run left to right, then down; 32 is eight pixels of 4 bytes. At width 16, block 3
    // starts at 8 * 64 + 32 = 544.
    const uint8_t* origin = image + (k / columns) * 8 * pitch + (k % columns) * 32;
    for (int i = 0; i < 64; ++i) {
      const uint8_t* px = origin + (i / 8) * pitch + (i % 8) * 4;
      // The weights add up to 10, so y stays in 0..255. The fourth byte of the pixel is ignored.
      int y = (px[0] + 6 * px[1] + 3 * px[2]) / 10;
      planes[0][i] = y - 128;
      planes[1][i] = (px[0] - y) / 2;
      planes[2][i] = ((px[2] - y) * 10) / 16;
    }
    for (int plane = 0; plane < kVideoPlanes; ++plane) {
      int32_t* d = planes[plane];
      for (int row = 0; row < 8; ++row) ForwardPass(d + 8 * row, 1);
      for (int column = 0; column < 8; ++column) ForwardPass(d + column, 8);
      int quantised[64];
      for (int z = 0; z < 64; ++z) {
        // Wrapping to 16 bits also bounds the dividend, which the reciprocal's exactness relies
        // on.
        int32_t x = Wrap16(d[kZigzag[z]]);
        int32_t half = divisors.value[z][plane] / 2;
        // Works on the magnitude so that halves round away from zero on both sides: with divisor
        // 128, -200 gives (64 + 200) / 128 = 2, then -2.
        uint64_t n = static_cast<uint64_t>(x >= 0 ? x + half : half - x);
        int32_t q = static_cast<int32_t>((n * reciprocals[z][plane]) >> 32);
        quantised[z] = std::clamp(x >= 0 ? q : -q, -128, 127);
      }
      VideoWritePlane(quantised, writer);
    }
    // Each block starts on a whole byte; VideoDecode aligns its reader at the same point, and the
    // two must stay in step.
    writer.Align();
  }
  return stream;
}

void VideoDecode(const uint8_t* stream, size_t length, int32_t width, int32_t height,
                 const VideoCoefficients& multipliers, uint8_t* image) {
  size_t columns = static_cast<size_t>(width) / 8, blocks = columns * (static_cast<size_t>(height) / 8);
  size_t pitch = static_cast<size_t>(width) * 4;
  NibbleReader reader(stream, length);
  int32_t planes[kVideoPlanes][64];
  for (size_t k = 0; k < blocks; ++k) {
    reader.Align();
    for (int plane = 0; plane < kVideoPlanes; ++plane) {
      int values[64];
      VideoReadPlane(reader, values);
      int32_t* d = planes[plane];
      for (int z = 0; z < 64; ++z)
        d[kZigzag[z]] = Wrap16(static_cast<int64_t>(values[z]) * multipliers.value[z][plane]);
      // Columns before rows, the reverse of the encoder. Mul truncates, so swapping the passes can
      // change low bits.
      for (int column = 0; column < 8; ++column) InversePass(d + column, 8);
      for (int row = 0; row < 8; ++row) InversePass(d + 8 * row, 1);
      for (int i = 0; i < 64; ++i) d[i] = std::clamp(d[i] / 16, -128, 127);
    }
    uint8_t* origin = image + (k / columns) * 8 * pitch + (k % columns) * 32;
    for (int i = 0; i < 64; ++i) {
      int y = planes[0][i] + 128, u = planes[1][i], v = planes[2][i];
      uint8_t* px = origin + (i / 8) * pitch + (i % 8) * 4;
      px[0] = static_cast<uint8_t>(std::clamp(y + 2 * u, 0, 255) & 0xF8);
      // Solves the encoder's brightness formula for the middle byte, given the other two. The
      // masks keep five, six and five bits, so a grey of 100 comes out as 96, 100, 96.
      px[1] = static_cast<uint8_t>(std::clamp(y - u / 3 - (8 * v) / 10, 0, 255) & 0xFC);
      px[2] = static_cast<uint8_t>(std::clamp(y + (16 * v) / 10, 0, 255) & 0xF8);
      px[3] = 0;
    }
  }
}
