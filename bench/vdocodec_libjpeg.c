/* The yardstick of the frame codec: libjpeg compressing and decompressing
 * the same frame at the same quality, in memory. Prints "libjpeg
 * SECONDS_PER_FRAME_PAIR ENCODE_FPS DECODE_FPS BYTES". */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <jpeglib.h>

/* Reads a PPM into memory, compresses it FRAMES times, then decompresses the last JPEG as often,
   and prints the averages. Each pass makes and destroys its own libjpeg object, so the figures
   include that cost. Compressing must come first, since its last buffer and size are the input of
   decompressing. */
#define FRAMES 100

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vdocodec_libjpeg FRAME.ppm\n");
    return 2;
  }
  FILE* ppm = fopen(argv[1], "rb");
  int width = 0, height = 0, max = 0;
  /* fscanf stops right after the maximum, so fgetc takes the one whitespace byte before the
     pixels; otherwise the samples would shift by a byte. */
  if (ppm == NULL || fscanf(ppm, "P6 %d %d %d", &width, &height, &max) != 3 || fgetc(ppm) == EOF) return 1;
  size_t row = (size_t)width * 3;
  unsigned char* rgb = malloc(row * height);
  unsigned char* back = malloc(row * height);
  if (rgb == NULL || back == NULL || fread(rgb, 1, row * height, ppm) != row * height) return 1;
  fclose(ppm);

  unsigned char* jpeg = NULL;
  unsigned long size = 0;
  double start = now();
  for (int i = 0; i < FRAMES; ++i) {
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    /* Given a null pointer, jpeg_mem_dest allocates a buffer that the caller must free; the last
       one is kept for decoding. */
    free(jpeg);
    jpeg = NULL;
    size = 0;
    jpeg_mem_dest(&c, &jpeg, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    /* The defaults depend on in_color_space and set a quality of their own, so this call stands
       between the two. */
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW line = rgb + c.next_scanline * row;
      jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
  }
  double encode = (now() - start) / FRAMES;
  start = now();
  for (int i = 0; i < FRAMES; ++i) {
    struct jpeg_decompress_struct d;
    struct jpeg_error_mgr error;
    d.err = jpeg_std_error(&error);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg, size);
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      /* A three-component JPEG comes out as RGB by default, 3 bytes a pixel, so a line fills one
         row. */
      JSAMPROW line = back + d.output_scanline * row;
      jpeg_read_scanlines(&d, &line, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
  double decode = (now() - start) / FRAMES;
  printf("libjpeg %.6f %.0f %.0f %lu\n", encode + decode, 1 / encode, 1 / decode, size);
  free(jpeg);
  free(rgb);
  free(back);
  return 0;
}
