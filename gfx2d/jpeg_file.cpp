// JPEG coding. The library's error exit longjmps back to the function that
// set the recovery point, so those functions hold no object with a
// destructor, and what they change after setjmp and use after the jump is
// volatile.
#include "jpeg_file.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf recovery;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr codec) {
  JpegError* error = reinterpret_cast<JpegError*>(codec->err);
  (*codec->err->format_message)(codec, error->message);
  longjmp(error->recovery, 1);
}

// Warnings of damaged data are not written anywhere: the picture is read as
// far as it goes.
void JpegQuiet(j_common_ptr) {}

void InitError(JpegError* error) {
  jpeg_std_error(&error->manager);
  error->manager.error_exit = JpegErrorExit;
  error->manager.output_message = JpegQuiet;
  error->message[0] = 0;
}

void NoteError(ImageNotes* notes, const JpegError& error) {
  AddNote(notes, LogDebug, "jpeg : error\n");
  if (error.message[0] != 0) AddNote(notes, LogDebug, "%s\n", error.message);
}

void JpegRowToBitmap(const JSAMPLE* in, int32_t components, int32_t width, int32_t y, uint8_t* out) {
  for (int32_t x = 0; x < width; x++, in += components, out += 3) {
    int32_t r = in[0], g = components == 3 ? in[1] : r, b = components == 3 ? in[2] : r;
    out[0] = DitherBias(b, x, y), out[1] = DitherBias(g, x, y), out[2] = DitherBias(r, x, y);
  }
}

void BitmapRowToJpeg(const uint8_t* in, int32_t width, JSAMPLE* out) {
  for (int32_t x = 0; x < width; x++, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
}

}  // namespace

bool ReadJpegFile(FILE* file, ImageBuffer* image, ImageNotes* notes) {
  jpeg_decompress_struct codec;
  JpegError error;
  InitError(&error);
  codec.err = &error.manager;
  if (setjmp(error.recovery)) {
    jpeg_destroy_decompress(&codec);
    NoteError(notes, error);
    image->pixels.clear();
    return false;
  }
  jpeg_create_decompress(&codec);
  jpeg_stdio_src(&codec, file);
  jpeg_read_header(&codec, TRUE);
  jpeg_calc_output_dimensions(&codec);
  int32_t components = codec.out_color_components;
  if (components != 3 && components != 1) {
    jpeg_destroy_decompress(&codec);
    NoteError(notes, error);
    return false;
  }
  if (!ImageAllocate(image, codec.output_width, codec.output_height, 24)) {
    jpeg_destroy_decompress(&codec);
    AddNote(notes, LogInfo, "Creation of graphical Buffer failed.\n");
    return false;
  }
  jpeg_start_decompress(&codec);
  JSAMPARRAY row = (*codec.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&codec), JPOOL_IMAGE,
                                              codec.output_width * static_cast<JDIMENSION>(components), 1);
  while (codec.output_scanline < codec.output_height) {
    int32_t y = static_cast<int32_t>(codec.output_scanline);
    jpeg_read_scanlines(&codec, row, 1);
    JpegRowToBitmap(row[0], components, image->width, y, image->row(y));
  }
  jpeg_finish_decompress(&codec);
  jpeg_destroy_decompress(&codec);
  return true;
}

JpegWrite WriteJpegFile(FILE* file, const ImageView& view, int32_t quality, ImageNotes* notes) {
  jpeg_compress_struct codec;
  JpegError error;
  InitError(&error);
  codec.err = &error.manager;
  JSAMPLE* volatile row = nullptr;
  if (setjmp(error.recovery)) {
    jpeg_destroy_compress(&codec);
    free(row);
    NoteError(notes, error);
    return JpegWrite::kFailed;
  }
  jpeg_create_compress(&codec);
  jpeg_stdio_dest(&codec, file);
  codec.image_width = static_cast<JDIMENSION>(view.width);
  codec.image_height = static_cast<JDIMENSION>(view.height);
  codec.input_components = 3;
  codec.in_color_space = JCS_RGB;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, quality, TRUE);
  jpeg_start_compress(&codec, TRUE);
  row = static_cast<JSAMPLE*>(malloc(static_cast<size_t>(view.width) * 3));
  if (row == nullptr) {
    jpeg_destroy_compress(&codec);
    return JpegWrite::kNoRow;
  }
  for (int32_t y = 0; y < view.height; y++) {
    BitmapRowToJpeg(view.row(y), view.width, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&codec, rows, 1);
  }
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  free(row);
  return JpegWrite::kWritten;
}
