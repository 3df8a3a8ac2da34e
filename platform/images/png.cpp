// libpng's errors jump back to Decode: nothing there has a destructor and
// what it allocates is held in volatile pointers freed after the jump.
#include <png.h>

#include <csetjmp>
#include <new>

#include "platform/images/images.h"

namespace {

[[noreturn]] void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Warning(png_structp, png_const_charp) {}

uint8_t* Decode(png_structp png, png_infop info, FILE* file, int32_t max_side, int32_t* width, int32_t* height) {
  uint8_t* volatile image = nullptr;
  png_bytep* volatile rows = nullptr;
  uint8_t* volatile pixels = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    delete[] image;
    delete[] rows;
    delete[] pixels;
    return nullptr;
  }
  png_set_user_limits(png, static_cast<png_uint_32>(max_side), static_cast<png_uint_32>(max_side));
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
  if (w < 1 || h < 1 || w > static_cast<png_uint_32>(max_side) || h > static_cast<png_uint_32>(max_side))
    return nullptr;
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t channels = png_get_channels(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  if ((channels != 3 && channels != 4) || row_bytes < w * channels) return nullptr;
  image = new (std::nothrow) uint8_t[row_bytes * h];
  rows = new (std::nothrow) png_bytep[h];
  pixels = new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4]();
  if (image == nullptr || rows == nullptr || pixels == nullptr) png_error(png, "out of memory");
  for (size_t k = 0; k < h; k++) rows[k] = image + k * row_bytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  for (size_t k = 0; k < h; k++) {
    const uint8_t* in = rows[k];
    uint8_t* out = pixels + (h - 1 - k) * w * 4;
    for (size_t x = 0; x < w; x++, in += channels, out += 4) {
      out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = channels == 4 ? in[3] : 255;
    }
  }
  delete[] image;
  delete[] rows;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return pixels;
}

}  // namespace

bool ImageReadPng(FILE* file, int32_t max_side, ImagePixels* out) {
  png_byte sig[8];
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(sig, 1, 8, file) != 8 || png_sig_cmp(sig, 0, 8) != 0)
    return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, Warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  int32_t width = 0, height = 0;
  uint8_t* pixels = Decode(png, info, file, max_side, &width, &height);
  png_destroy_read_struct(&png, &info, nullptr);
  if (pixels == nullptr) return false;
  out->rgba.reset(pixels);
  out->width = width;
  out->height = height;
  return true;
}
