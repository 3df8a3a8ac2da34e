/*
 * Trims a copy rectangle against destination, then source, moving both origins together so that
 * pixels stay paired.
 */
#include "platform/drawing/copy_rect.h"

bool ClipCopyRect(int64_t W, int64_t H, int64_t SW, int64_t SH, CopyRect& r) {
  if (r.dx < 0) {
    // With dx -3, sx 5 and w 10 this leaves dx 0, sx 8 and w 7.
    r.sx -= r.dx, r.w += r.dx, r.dx = 0;
  } else if (r.dx >= W) {
    return false;
  }
  if (r.dy < 0) {
    r.sy -= r.dy, r.h += r.dy, r.dy = 0;
  } else if (r.dy >= H) {
    return false;
  }
  if (r.sx < 0) {
    r.w += r.sx, r.dx -= r.sx, r.sx = 0;
  } else if (r.sx >= SW) {
    return false;
  }
  if (r.sy < 0) {
    r.h += r.sy, r.dy -= r.sy, r.sy = 0;
  } else if (r.sy >= SH) {
    return false;
  }
  if (r.w < 0) return false;
  if (r.sx + r.w >= SW && (r.w = SW - r.sx) < 0) return false;
  // A negative sx may have pushed dx past W, making this width negative.
  if (r.dx + r.w >= W && (r.w = W - r.dx) < 0) return false;
  if (r.h < 0) return false;
  if (r.sy + r.h >= SH && (r.h = SH - r.sy) < 0) return false;
  if (r.dy + r.h >= H && (r.h = H - r.dy) < 0) return false;
  return true;
}
