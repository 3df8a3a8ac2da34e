// libpng's errors jump back to Decode: nothing there has a destructor and
// what it allocates is held in volatile pointers freed after the jump.
#include <png.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/images/images.h"

namespace {

// libpng forbids an error handler to return, so this lands in Decode's setjmp branch. The message
// is dropped, which leaves the sink's text empty.
[[noreturn]] void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Warning(png_structp, png_const_charp) {}

// The background chunk's colour as 8-bit red, green, blue; black without.
void Background(png_structp png, png_infop info, int depth, int color, uint8_t rgb[3]) {
  png_color_16p bg = nullptr;
  if (!png_get_bKGD(png, info, &bg) || bg == nullptr) return;
  // The high byte is kept, as png_set_strip_16 does for the pixels, so the background still
  // matches them: 0x80FF gives 0x80.
  if (depth == 16) {
    rgb[0] = bg->red >> 8, rgb[1] = bg->green >> 8, rgb[2] = bg->blue >> 8;
  } else if (color == PNG_COLOR_TYPE_GRAY && depth < 8) {
    // Indexed by depth, 255 / (2^depth - 1): a 2-bit grey of 2 becomes 2 * 85 = 170, the value its
    // pixels expand to.
    static constexpr int32_t kScale[5] = {0, 255, 85, 0, 17};
    rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(bg->gray * kScale[depth]);
  } else {
    rgb[0] = bg->red & 0xFF, rgb[1] = bg->green & 0xFF, rgb[2] = bg->blue & 0xFF;
  }
}

// Palettes, grey and 16-bit samples come out as 8-bit RGB, transparency as
// alpha.
void RequestTransforms(png_structp png, png_infop info, int depth, int color) {
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Interlaced passes fill in each other's gaps, so png_read_image needs the whole picture in
  // memory, not one row.
  png_set_interlace_handling(png);
}

ImageDecode Decode(png_structp png, png_infop info, FILE* file, uint32_t max_width, uint32_t max_height,
                   ImageSink* sink) {
  uint8_t* volatile image = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    std::free(image);
    std::free(rows);
    return ImageDecode::kFailed;
  }
  png_set_user_limits(png, max_width, max_height);
  png_init_io(png, file);
  // ImageDecodePng has already read the eight signature bytes; without this libpng would look for
  // them again and fail.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int depth = png_get_bit_depth(png, info), color = png_get_color_type(png, info);
  ImageHeader header;
  // Depth and colour here are the file's own, taken before png_read_update_info changes the info
  // to describe the output rows.
  Background(png, info, depth, color, header.background);
  RequestTransforms(png, info, depth, color);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  header.width = static_cast<int32_t>(w);
  header.height = static_cast<int32_t>(h);
  header.row_bytes = png_get_rowbytes(png, info);
  // A sink may read w * channels bytes a row, so a shorter row would be overrun: 100 RGBA pixels
  // need 400.
  if ((channels != 3 && channels != 4) || header.row_bytes < w * static_cast<size_t>(channels))
    return ImageDecode::kFailed;
  if (!sink->Size(header)) return ImageDecode::kRefused;
  image = static_cast<uint8_t*>(std::malloc(header.row_bytes * h));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  // Jumps to the setjmp branch, which frees whichever buffer was obtained; freeing the null one
  // does nothing.
  if (image == nullptr || rows == nullptr) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < h; y++) rows[y] = image + y * header.row_bytes;
  png_read_image(png, rows);
  // Reading to the end before the first Row call means an error libpng raises anywhere in the file
  // leaves the sink without rows.
  png_read_end(png, nullptr);
  for (png_uint_32 y = 0; y < h; y++) sink->Row(static_cast<int32_t>(y), rows[y], channels);
  std::free(image);
  std::free(rows);
  return ImageDecode::kDone;
}

}  // namespace

ImageDecode ImageDecodePng(FILE* file, uint32_t max_width, uint32_t max_height, ImageSink* sink) {
  sink->message[0] = 0;
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) return ImageDecode::kFailed;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, Warning);
  if (png == nullptr) return ImageDecode::kFailed;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return ImageDecode::kFailed;
  }
  ImageDecode outcome = Decode(png, info, file, max_width, max_height, sink);
  // Each outcome of Decode comes back here, so its early returns need not free libpng's
  // structures.
  png_destroy_read_struct(&png, &info, nullptr);
  return outcome;
}
