/*
 * Converts frames between I420 and 24-bit blue, green, red, and names format codes for logs and
 * errors. Decoding looks each pixel up in a table indexed by reduced Y, U and V, so BuildYuvTable
 * must succeed before ConvertI420 can. Encoding needs no table and computes the inverse formulas
 * directly, averaging colour over blocks of 2 x 2 pixels. Both directions round odd sizes up for
 * the chroma planes, as I420ImageBytes does.
 */
#include "real/yuv_frame.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Built once; freed with the library when the kernel unloads it.
std::unique_ptr<uint8_t[]> g_yuv_table;

// Clamping comes before the narrowing, so 280.3 becomes 255 instead of wrapping round to 24.
uint8_t ClampByte(double value) {
  auto whole = static_cast<int64_t>(value);  // toward zero
  return static_cast<uint8_t>(std::clamp<int64_t>(whole, 0, 255));
}

// Adds a half and lets the cast cut the fraction: 16.6 gives 17, and 254.7 stops at 255.
uint8_t RoundByte(double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); }

// The luma of a colour, 0 to 255 (before the studio range).
double Luma(double blue, double green, double red) { return 0.299 * red + 0.587 * green + 0.114 * blue; }

}  // namespace

// Later calls return at once, so callers can ask before each frame. The loops write 64 * 128 * 128
// entries of 3 bytes, 3145728 in all, in the index order ConvertI420 relies on.
int BuildYuvTable() {
  if (g_yuv_table) return 0;
  auto* table = new (std::nothrow) uint8_t[kYuvTableBytes];
  if (!table) return -1;
  uint8_t* entry = table;
  for (int yi = 0; yi < 64; ++yi) {
    // Stretches the studio range 16 to 235 to full range in whole numbers. yi 4 gives 0, while yi
    // 0 gives -18 and yi 63 gives 274, which is why the sums below are clamped.
    const int y = ((4 * yi - 16) * 255) / 219;
    for (int ui = 0; ui < 128; ++ui) {
      // Chroma is centred on 128: ui 64 gives 0 and ui 0 gives -145.
      const int u = ((2 * ui - 128) * 127) / 112;
      for (int vi = 0; vi < 128; ++vi) {
        const int v = ((2 * vi - 128) * 127) / 112;
        entry[0] = ClampByte(y + 1.77 * u + 0.5);
        entry[1] = ClampByte(y - 0.7143 * v - 0.3437 * u + 0.5);
        entry[2] = ClampByte(y + 1.402 * v + 0.5);
        entry += 3;
      }
    }
  }
  // The table is published only once it is full; after a failed allocation g_yuv_table stays null
  // and a later call tries again.
  g_yuv_table.reset(table);
  return 0;
}

// Null until BuildYuvTable has succeeded; the table stays owned here.
const uint8_t* YuvTable() { return g_yuv_table.get(); }

// The size covers at least the 3 * width * height bytes that ConvertI420 writes. An empty picture
// gives 0, which the surface treats as no buffer.
size_t RealFrameBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t row = 3 * static_cast<size_t>(width);
  return static_cast<size_t>(height) * (row + row % 4);
}

size_t I420ImageBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  // A 5 x 3 picture has chroma planes of 3 x 2, so it takes 15 + 2 * 6 = 27 bytes.
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
}

bool ConvertI420(const uint8_t* image, size_t image_bytes, int32_t width, int32_t height, uint8_t* out) {
  const size_t needed = I420ImageBytes(width, height);
  // Everything is checked before the first write, so a false result leaves out untouched.
  if (!g_yuv_table || !image || needed == 0 || image_bytes < needed) return false;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chroma_width = static_cast<size_t>((width + 1) / 2);
  const uint8_t* u_plane = image + luma;
  const uint8_t* v_plane = u_plane + chroma_width * static_cast<size_t>((height + 1) / 2);
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* y_row = image + static_cast<size_t>(i) * static_cast<size_t>(width);
    // Two rows share a chroma row, and two columns a chroma sample: in a 5 x 3 picture, row 2 and
    // column 4 use chroma row 1, column 2.
    const size_t chroma_row = static_cast<size_t>(i >> 1) * chroma_width;
    for (int32_t j = 0; j < width; ++j) {
      const uint32_t y = y_row[j];
      const uint32_t u = u_plane[chroma_row + (j >> 1)];
      const uint32_t v = v_plane[chroma_row + (j >> 1)];
      // Y keeps its top six bits, as do U and V here. For Y 235, U 128 and V 128 the index is 58 *
      // 16384 + 64 * 128 + 64 = 958528, whose entry is 251 in all three bytes.
      const uint8_t* entry = g_yuv_table.get() + 3 * (((y & 0xFC) << 12) | ((u & 0xFC) << 6) | ((v >> 1) & 0x7E));
      out[0] = entry[0];
      out[1] = entry[1];
      out[2] = entry[2];
      out += 3;
    }
  }
  return true;
}

void ConvertBottomUpBgrToI420(const uint8_t* rows, size_t pitch, int32_t width, int32_t height, uint8_t* out) {
  if (width <= 0 || height <= 0) return;
  // The inverse of the table's formulas.
  constexpr double kLumaScale = 219.0 / 255.0, kChromaScale = 112.0 / 127.0;
  // The input's last row is the top of the picture: with a height of 3, y 0 reads the row at 2 *
  // pitch.
  auto pixel = [&](int32_t x, int32_t y) { return rows + static_cast<size_t>(height - 1 - y) * pitch + 3 * x; };
  uint8_t* y_out = out;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // White has luma 255 and becomes 16 + 219 = 235; black becomes 16.
      const uint8_t* p = pixel(x, y);
      *y_out++ = RoundByte(16 + kLumaScale * Luma(p[0], p[1], p[2]));
    }
  const int32_t chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  uint8_t* u_out = y_out;
  uint8_t* v_out = u_out + static_cast<size_t>(chroma_width) * chroma_height;
  for (int32_t cy = 0; cy < chroma_height; ++cy)
    for (int32_t cx = 0; cx < chroma_width; ++cx) {
      double sum[3] = {0, 0, 0};
      int count = 0;
      // Blocks at an odd right or bottom edge hold fewer pixels, so the sum is divided by the
      // number actually read. In a 5 x 3 picture the last block is one pixel; count is never 0.
      for (int32_t y = 2 * cy; y < std::min(2 * cy + 2, height); ++y)
        for (int32_t x = 2 * cx; x < std::min(2 * cx + 2, width); ++x, ++count)
          for (int c = 0; c < 3; ++c) sum[c] += pixel(x, y)[c];
      const double blue = sum[0] / count, green = sum[1] / count, red = sum[2] / count;
      // For grey, blue and red equal the luma and both chroma bytes are 128.
      const double luma = Luma(blue, green, red);
      *u_out++ = RoundByte(128 + kChromaScale * (blue - luma) / 1.77);
      *v_out++ = RoundByte(128 + kChromaScale * (red - luma) / 1.402);
    }
}

// Reads the lowest byte first and shows zero bytes as dots, so code 0 reads "....".
std::string FourCcText(uint32_t code) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    text += c ? c : '.';
  }
  return text;
}

// Small codes and four-character codes share one table; a code not listed gets the fixed text at
// the end.
std::string RealFormatName(uint32_t code) {
  struct Row {
    uint32_t code;
    const char* name;
  };
  static constexpr Row kNames[] = {
      {0, "RMA_RGB"},
      {1, "RMA_RLE8"},
      {2, "RMA_RLE4"},
      {3, "RMA_BITFIELDS"},
      {FourCc("BGR "), "RMA_RGB24_ID"},
      {FourCc("I420"), "RMA_I420"},
      {FourCc("YV12"), "RMA_YV12"},
      {FourCc("YUY2"), "RMA_YUY2"},
      {FourCc("TIB8"), "RMA_8BIT_ID"},
      {FourCc("YVU9"), "RMA_YVU9"},
      {FourCc("3BGR"), "RMA_RGB3_ID"},
      {FourCc("5BGR"), "RMA_RGB555_ID"},
      {FourCc("6BGR"), "RMA_RGB565_ID"},
      {FourCc("1VUY"), "RMA_YUV411_ID"},
      {FourCc("2VUY"), "RMA_YUV420_ID"},
      {FourCc("RVUY"), "RMA_YUVRAW_ID"},
      {FourCc("UYVY"), "RMA_UYVY"},
  };
  for (const Row& row : kNames)
    if (row.code == code) return std::string("REAL FORMAT ") + row.name;
  return "REAL FORMAT unknown";
}
