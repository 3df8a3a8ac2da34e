// libjpeg's error exit jumps back to the function that set the recovery
// point: those hold no object with a destructor, and what they change after
// setjmp and use after the jump is volatile. Row buffers come from libjpeg's
// pools, freed with the codec.
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/images/images.h"

static_assert(kImageMessageSize >= JMSG_LENGTH_MAX);

namespace {

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char* message;
};

[[noreturn]] void ErrorExit(j_common_ptr codec) {
  ErrorJump* error = reinterpret_cast<ErrorJump*>(codec->err);
  (*codec->err->format_message)(codec, error->message);
  std::longjmp(error->jump, 1);
}
// Warnings of damaged data are written nowhere: the picture is read as far
// as it goes.
void Quiet(j_common_ptr) {}
void QuietLevel(j_common_ptr, int) {}

void InitError(ErrorJump* error, char* message) {
  jpeg_std_error(&error->manager);
  error->manager.error_exit = ErrorExit;
  error->manager.output_message = Quiet;
  error->manager.emit_message = QuietLevel;
  error->message = message;
  message[0] = 0;
}

// A file, or bytes in memory read as a motion-JPEG frame.
struct JpegInput {
  FILE* file;
  const uint8_t* bytes;
  size_t length;
};

ImageDecode Decode(jpeg_decompress_struct* codec, ErrorJump* error, const JpegInput& in, ImageSink* sink) {
  if (setjmp(error->jump) != 0) return ImageDecode::kFailed;
  jpeg_create_decompress(codec);
  if (in.file != nullptr)
    jpeg_stdio_src(codec, in.file);
  else
    jpeg_mem_src(codec, const_cast<uint8_t*>(in.bytes), static_cast<unsigned long>(in.length));
  jpeg_read_header(codec, TRUE);
  if (codec->jpeg_color_space == JCS_GRAYSCALE) codec->out_color_space = JCS_RGB;
  if (in.file == nullptr) {
    codec->dct_method = JDCT_ISLOW;
    codec->do_fancy_upsampling = FALSE;
  }
  jpeg_calc_output_dimensions(codec);
  if (codec->out_color_components != 3) return ImageDecode::kFailed;
  ImageHeader header;
  header.width = static_cast<int32_t>(codec->output_width);
  header.height = static_cast<int32_t>(codec->output_height);
  header.row_bytes = static_cast<size_t>(codec->output_width) * 3;
  if (!sink->Size(header)) return ImageDecode::kRefused;
  jpeg_start_decompress(codec);
  JSAMPARRAY row =
      (*codec->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(codec), JPOOL_IMAGE, codec->output_width * 3, 1);
  while (codec->output_scanline < codec->output_height) {
    int32_t y = static_cast<int32_t>(codec->output_scanline);
    if (jpeg_read_scanlines(codec, row, 1) != 1) break;
    sink->Row(y, row[0], 3);
  }
  jpeg_finish_decompress(codec);
  return ImageDecode::kDone;
}

ImageEncode Encode(jpeg_compress_struct* codec, ErrorJump* error, FILE* file, int32_t width, int32_t height,
                   int32_t quality, ImageSource* source) {
  JSAMPLE* volatile row = nullptr;
  if (setjmp(error->jump) != 0) {
    std::free(row);
    return ImageEncode::kFailed;
  }
  jpeg_create_compress(codec);
  jpeg_stdio_dest(codec, file);
  codec->image_width = static_cast<JDIMENSION>(width);
  codec->image_height = static_cast<JDIMENSION>(height);
  codec->input_components = 3;
  codec->in_color_space = JCS_RGB;
  jpeg_set_defaults(codec);
  jpeg_set_quality(codec, quality, TRUE);
  jpeg_start_compress(codec, TRUE);
  row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * 3));
  if (row == nullptr) return ImageEncode::kNoRow;
  for (int32_t y = 0; y < height; y++) {
    source->Row(y, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(codec, rows, 1);
  }
  jpeg_finish_compress(codec);
  std::free(row);
  return ImageEncode::kWritten;
}

ImageDecode DecodeInput(const JpegInput& in, ImageSink* sink) {
  // Cleared, so that destroying it after a failed creation frees nothing.
  jpeg_decompress_struct codec{};
  ErrorJump error;
  InitError(&error, sink->message);
  codec.err = &error.manager;
  ImageDecode outcome = Decode(&codec, &error, in, sink);
  jpeg_destroy_decompress(&codec);
  return outcome;
}

}  // namespace

ImageDecode ImageDecodeJpeg(FILE* file, ImageSink* sink) { return DecodeInput({file, nullptr, 0}, sink); }

ImageDecode ImageDecodeJpegFrame(const uint8_t* bytes, size_t length, ImageSink* sink) {
  return DecodeInput({nullptr, bytes, length}, sink);
}

ImageEncode ImageEncodeJpeg(FILE* file, int32_t width, int32_t height, int32_t quality, ImageSource* source) {
  jpeg_compress_struct codec{};
  ErrorJump error;
  InitError(&error, source->message);
  codec.err = &error.manager;
  ImageEncode outcome = Encode(&codec, &error, file, width, height, quality, source);
  jpeg_destroy_compress(&codec);
  return outcome;
}
