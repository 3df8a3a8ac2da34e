// Motion-JPEG frames through libjpeg (6b interface). libjpeg-turbo puts the
// standard Huffman tables in place of missing ones, as motion JPEG expects.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/capture/frames.h"

// Last: jpeglib.h needs FILE and size_t declared.
#include <jpeglib.h>

namespace {

struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorExit*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr, int) {}

// Sets the recovery point, so it holds no object with a destructor.
int32_t Decode(jpeg_decompress_struct* cinfo, ErrorExit* error, const uint8_t* in, size_t length, int32_t width,
               int32_t height, uint8_t* frame, uint8_t* row) {
  if (setjmp(error->jump) != 0) return -1;
  jpeg_mem_src(cinfo, const_cast<unsigned char*>(in), static_cast<unsigned long>(length));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return -1;
  cinfo->out_color_space = JCS_EXT_BGR;
  cinfo->dct_method = JDCT_ISLOW;
  // Chroma shared by its pixels, as YUYV frames are read.
  cinfo->do_fancy_upsampling = FALSE;
  jpeg_start_decompress(cinfo);
  int32_t columns = std::min<int32_t>(static_cast<int32_t>(cinfo->output_width), width);
  int32_t rows = 0;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW r = row;
    jpeg_read_scanlines(cinfo, &r, 1);
    if (rows < height) {
      std::memcpy(frame + static_cast<size_t>(height - 1 - rows) * width * 3, row, static_cast<size_t>(columns) * 3);
      rows++;
    }
  }
  jpeg_finish_decompress(cinfo);
  return rows;
}

}  // namespace

int32_t CaptureFromMjpeg(const uint8_t* in, size_t length, int32_t width, int32_t height, uint8_t* frame) {
  if (in == nullptr || length < 4 || width < 1 || height < 1) return 0;
  jpeg_decompress_struct cinfo;
  ErrorExit error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnError;
  error.manager.emit_message = Quiet;
  jpeg_create_decompress(&cinfo);
  // A row as wide as any image libjpeg may give (its limit is 65500).
  std::vector<uint8_t> row(65536 * 3);
  int32_t rows = Decode(&cinfo, &error, in, length, width, height, frame, row.data());
  jpeg_destroy_decompress(&cinfo);
  return rows < 0 ? 0 : rows;
}
