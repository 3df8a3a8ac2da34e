// libjpeg's error exit jumps back to Decode: nothing there has a destructor
// and what it allocates is held in volatile pointers freed after the jump.
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <new>

#include "platform/images/images.h"

namespace {

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}
void QuietLevel(j_common_ptr, int) {}

uint8_t* Decode(jpeg_decompress_struct* cinfo, ErrorJump* error, FILE* file, int32_t max_side, int32_t* width,
                int32_t* height) {
  uint8_t* volatile pixels = nullptr;
  uint8_t* volatile row = nullptr;
  if (setjmp(error->jump) != 0) {
    delete[] pixels;
    delete[] row;
    return nullptr;
  }
  jpeg_stdio_src(cinfo, file);
  jpeg_read_header(cinfo, TRUE);
  if (cinfo->image_width < 1 || cinfo->image_height < 1 || cinfo->image_width > static_cast<JDIMENSION>(max_side) ||
      cinfo->image_height > static_cast<JDIMENSION>(max_side))
    return nullptr;
  // Grey comes out as RGB; CMYK and other counts are refused.
  if (cinfo->jpeg_color_space == JCS_GRAYSCALE)
    cinfo->out_color_space = JCS_RGB;
  else if (cinfo->num_components != 3)
    return nullptr;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != 3) return nullptr;
  const size_t w = cinfo->output_width, h = cinfo->output_height;
  pixels = new (std::nothrow) uint8_t[w * h * 4]();
  row = new (std::nothrow) uint8_t[w * 3];
  if (pixels == nullptr || row == nullptr) {
    delete[] pixels;
    delete[] row;
    return nullptr;
  }
  while (cinfo->output_scanline < h) {
    size_t k = cinfo->output_scanline;
    JSAMPROW r = row;
    if (jpeg_read_scanlines(cinfo, &r, 1) != 1) break;
    uint8_t* out = pixels + (h - 1 - k) * w * 4;
    for (size_t x = 0; x < w; x++, out += 4) {
      out[0] = row[3 * x], out[1] = row[3 * x + 1], out[2] = row[3 * x + 2], out[3] = 255;
    }
  }
  jpeg_finish_decompress(cinfo);
  delete[] row;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return pixels;
}

}  // namespace

bool ImageReadJpeg(FILE* file, int32_t max_side, ImagePixels* out) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  jpeg_decompress_struct cinfo;
  ErrorJump error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = ErrorExit;
  error.manager.output_message = Quiet;
  error.manager.emit_message = QuietLevel;
  jpeg_create_decompress(&cinfo);
  int32_t width = 0, height = 0;
  uint8_t* pixels = Decode(&cinfo, &error, file, max_side, &width, &height);
  jpeg_destroy_decompress(&cinfo);
  if (pixels == nullptr) return false;
  out->rgba.reset(pixels);
  out->width = width;
  out->height = height;
  return true;
}
