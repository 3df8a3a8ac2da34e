/*
 * Computes projection matrices and mipmap levels on the CPU and hands them to GL through Gl(). The
 * calls act on the current context, so one has to be bound first; GluPerspectiveMatrix alone is
 * plain arithmetic. GluBuild2DMipmaps shrinks the image to its base size and then derives each
 * level from the one before.
 */
#include "platform/gl/glu.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool GluPerspectiveMatrix(GLdouble fovy, GLdouble aspect, GLdouble z_near, GLdouble z_far, GLdouble out[16]) {
  GLdouble radians = fovy / 2 * M_PI / 180;
  GLdouble depth = z_far - z_near, sine = std::sin(radians);
  if (depth == 0 || sine == 0 || aspect == 0) return false;
  GLdouble cotangent = std::cos(radians) / sine;
  for (int i = 0; i < 16; i++) out[i] = 0;
  out[0] = cotangent / aspect;
  out[5] = cotangent;
  // For 90 degrees, aspect 2, near 1 and far 3 the cotangent is about 1, so out[0] is 0.5, out[5]
  // is 1, out[10] is -2 and out[14] is -3.
  out[10] = -(z_far + z_near) / depth;
  // Column 2, row 3: it makes w equal to -z, which gives the division by distance.
  out[11] = -1;
  out[14] = -2 * z_near * z_far / depth;
  return true;
}

void GluPerspective(GLdouble fovy, GLdouble aspect, GLdouble z_near, GLdouble z_far) {
  GLdouble m[16];
  if (GluPerspectiveMatrix(fovy, aspect, z_near, z_far, m)) Gl().MultMatrixd(m);
}

void GluOrtho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top) {
  Gl().Ortho(left, right, bottom, top, -1, 1);
}

namespace {

int Channels(GLenum format) {
  switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_LUMINANCE:
    case GL_ALPHA:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE: return 1;
    default: return 0;
  }
}

// The largest power of two not above n.
GLsizei FloorPowerOfTwo(GLsizei n) {
  // 100 gives 64; anything below 2 gives 1.
  GLsizei p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

// Box-filtered scale of tightly packed bytes, each destination pixel the
// mean of the source pixels its area covers.
std::vector<uint8_t> Scale(const uint8_t* in, int w, int h, int nw, int nh, int c) {
  std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * c);
  for (int y = 0; y < nh; y++) {
    int y0 = static_cast<int>(static_cast<int64_t>(y) * h / nh);
    // At least one row per span keeps the divisor n above 0. Scaling 5 rows to 4 takes rows 0, 1,
    // 2 and then 3 with 4.
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * h / nh));
    for (int x = 0; x < nw; x++) {
      int x0 = static_cast<int>(static_cast<int64_t>(x) * w / nw);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * w / nw));
      for (int k = 0; k < c; k++) {
        uint64_t sum = 0;
        for (int sy = y0; sy < y1; sy++)
          for (int sx = x0; sx < x1; sx++) sum += in[(static_cast<size_t>(sy) * w + sx) * c + k];
        uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
        // Adding half the divisor rounds to nearest: a sum of 10 over 4 pixels gives 3.
        out[(static_cast<size_t>(y) * nw + x) * c + k] = static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

}  // namespace

GLint GluBuild2DMipmaps(GLenum target, GLint components, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* data) {
  int c = Channels(format);
  if (width < 1 || height < 1) return GL_INVALID_VALUE;
  if (c == 0 || type != GL_UNSIGNED_BYTE) return GL_INVALID_ENUM;
  GLint limit = 0;
  Gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  // A limit left at 0 by the query would give an empty image, so 1 is the least.
  limit = std::max(limit, 1);
  GLsizei w = std::min(FloorPowerOfTwo(width), static_cast<GLsizei>(limit));
  GLsizei h = std::min(FloorPowerOfTwo(height), static_cast<GLsizei>(limit));
  std::vector<uint8_t> level = Scale(static_cast<const uint8_t*>(data), width, height, w, h, c);
  GLint unpack = 4;
  Gl().GetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  // Scale packs its rows tightly: an RGB level 2 pixels wide has rows of 6 bytes, which an
  // alignment of 4 would read as 8.
  Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (GLint n = 0;; n++) {
    Gl().TexImage2D(target, n, components, w, h, 0, format, GL_UNSIGNED_BYTE, level.data());
    if (w == 1 && h == 1) break;
    // The shorter side stays at 1 while the other shrinks: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
    GLsizei nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    level = Scale(level.data(), w, h, nw, nh, c);
    w = nw, h = nh;
  }
  Gl().PixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  return 0;
}
