// PNG decoding. libpng's errors longjmp back to ReadPngFile, so it holds no
// object with a destructor and keeps what it allocates after setjmp in
// volatile pointers.
#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>

namespace {

[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The background chunk's colour as 8-bit red, green, blue, or black.
int32_t PngBackground(png_structp png, png_infop info, int bit_depth, int color_type) {
  png_color_16p bg = nullptr;
  if (!png_get_bKGD(png, info, &bg) || bg == nullptr) return 0;
  int32_t r, g, b;
  if (bit_depth == 16) {
    r = bg->red >> 8, g = bg->green >> 8, b = bg->blue >> 8;
  } else if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
    static constexpr int32_t kScale[5] = {0, 255, 85, 0, 17};
    r = g = b = (bg->gray * kScale[bit_depth]) & 0xFF;
  } else {
    r = bg->red & 0xFF, g = bg->green & 0xFF, b = bg->blue & 0xFF;
  }
  return (b << 16) | (g << 8) | r;
}

void PngRequestTransforms(png_structp png, png_infop info, int bit_depth, int color_type) {
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_strip_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
}

void SplitRgbaRows(const uint8_t* rgba, size_t row_bytes, int channels, AlphaImage* image) {
  for (int32_t y = 0; y < image->colour.height; y++, rgba += row_bytes) {
    uint8_t* colour = image->colour.row(y);
    uint8_t* alpha = image->alpha.row(y);
    const uint8_t* in = rgba;
    for (int32_t x = 0; x < image->colour.width; x++, in += channels) {
      colour[3 * x] = in[2], colour[3 * x + 1] = in[1], colour[3 * x + 2] = in[0];
      alpha[x] = channels == 4 ? in[3] : 255;
    }
  }
}

}  // namespace

bool ReadPngFile(FILE* file, AlphaImage* image) {
  uint8_t signature[8];
  if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  uint8_t* volatile pixels = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    free(pixels);
    free(rows);
    image->colour.pixels.clear();
    image->alpha.pixels.clear();
    return false;
  }
  // Headers whose rows (at most 8 bytes a pixel in the file) or height pass
  // the byte limit are libpng's errors, before it allocates its row buffers.
  int64_t bytes = ImageByteLimit() < PNG_UINT_31_MAX ? ImageByteLimit() : PNG_UINT_31_MAX;
  png_set_user_limits(png, static_cast<png_uint_32>(bytes / 8), static_cast<png_uint_32>(bytes));
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int bit_depth = png_get_bit_depth(png, info), color_type = png_get_color_type(png, info);
  image->background = PngBackground(png, info, bit_depth, color_type);
  PngRequestTransforms(png, info, bit_depth, color_type);
  png_read_update_info(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  int channels = png_get_channels(png, info);
  bool fits = (channels == 3 || channels == 4) && row_bytes >= width * static_cast<size_t>(channels) &&
              row_bytes <= static_cast<size_t>(ImageByteLimit() / height);
  if (!fits || !ImageAllocate(&image->colour, width, height, 24) || !ImageAllocate(&image->alpha, width, height, 8))
    png_error(png, "too large");
  pixels = static_cast<uint8_t*>(malloc(row_bytes * height));
  rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
  if (pixels == nullptr || rows == nullptr) png_error(png, "no memory");
  for (png_uint_32 y = 0; y < height; y++) rows[y] = pixels + y * row_bytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  SplitRgbaRows(pixels, row_bytes, channels, image);
  png_destroy_read_struct(&png, &info, nullptr);
  free(pixels);
  free(rows);
  return true;
}
