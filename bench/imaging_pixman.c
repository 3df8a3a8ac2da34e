/* The yardstick of bench/imaging.pkg: the same operations with pixman on
 * PIXMAN_x8r8g8b8 images, where its fast paths are, each run REPS times,
 * printing "imaging.OP MS" for all the runs of each. */
#include <math.h>
#include <pixman.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { REPS = 5, W = 1920, H = 1080 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static pixman_image_t* image(int w, int h) { return pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, NULL, w * 4); }

/* Destination (x, y) takes source A (x, y) + b, nearest pixel. */
static void set_transform(pixman_image_t* src, double a, double b, double c, double d, double tx, double ty) {
  struct pixman_f_transform f = {{{a, b, tx}, {c, d, ty}, {0, 0, 1}}};
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, NULL, 0);
}

static void clear_transform(pixman_image_t* src) { pixman_image_set_transform(src, NULL); }

static void report(const char* name, double start) { printf("imaging.%s %.0f\n", name, now_ms() - start); }

int main(void) {
  pixman_image_t* pic = image(W, H);
  pixman_image_t* dst = image(W, H);
  pixman_image_t* big = image(2 * W, 2 * H);
  pixman_image_t* small = image(W / 2, H / 2);
  uint32_t* bits = pixman_image_get_data(pic);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) bits[y * W + x] = (uint32_t)(x * 255 / W) << 16 | (uint32_t)(y * 255 / H);

  double start = now_ms();
  set_transform(pic, 0.5, 0, 0, 0.5, 0, 0);
  for (int i = 0; i < REPS; i++)
    pixman_image_composite32(PIXMAN_OP_SRC, pic, NULL, big, 0, 0, 0, 0, 0, 0, 2 * W, 2 * H);
  report("stretch_up", start);

  start = now_ms();
  set_transform(pic, 2, 0, 0, 2, 0, 0);
  for (int i = 0; i < REPS; i++)
    pixman_image_composite32(PIXMAN_OP_SRC, pic, NULL, small, 0, 0, 0, 0, 0, 0, W / 2, H / 2);
  report("stretch_down", start);

  start = now_ms();
  clear_transform(pic);
  for (int i = 0; i < REPS; i++) pixman_image_composite32(PIXMAN_OP_ADD, pic, NULL, dst, 0, 0, 0, 0, 0, 0, W, H);
  report("add", start);

  /* The picture halved and turned 30 degrees about the centre, drawn over
   * the quad's bounding box. */
  double c = cos(M_PI / 6), s = sin(M_PI / 6);
  double a = 2 * c, b = 2 * s, cc = -2 * s, d = 2 * c;
  double cx = W / 2.0, cy = H / 2.0;
  set_transform(pic, a, b, cc, d, cx - (a * cx + b * cy), cy - (cc * cx + d * cy));
  start = now_ms();
  for (int i = 0; i < REPS; i++)
    pixman_image_composite32(PIXMAN_OP_SRC, pic, NULL, dst, 409, 66, 0, 0, 409, 66, 1102, 948);
  report("map", start);

  pixman_image_unref(pic);
  pixman_image_unref(dst);
  pixman_image_unref(big);
  pixman_image_unref(small);
  return 0;
}
