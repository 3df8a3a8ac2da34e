/*
 * Copies pixels from one bitmap to another: straight, through a palette, stretched, or mapped onto
 * a four-cornered shape, with an optional key colour that is left out. The natives at the end
 * check the values, build views, clip the rectangles and then call the pixel loops. The rectangle
 * loops trust their input to be clipped, while the mapping clips as it draws. Scaling is done in
 * whole numbers by Stepper, which carries the remainder from step to step.
 */
#include "bitmap_copy.h"

#include <algorithm>
#include <cstring>

#include "bitmap.h"
#include "kernel/log.h"
#include "plugin.h"

// Corners are inclusive. The destination is cut first and the source second, and each cut moves
// the matching edge on the other side in the ratio of the whole bitmaps' sizes. The source cuts
// can only shrink the destination further, so it needs no second clip. On false, r may already be
// partly changed.
bool ClipStretchRect(int64_t W, int64_t H, int64_t SW, int64_t SH, StretchRect& r) {
  if (r.dx1 >= W) return false;
  // With W = 100, SW = 200 and dx1 = -10, sx1 moves right by 20 and dx1 becomes 0.
  if (r.dx1 < 0) r.sx1 -= SW * r.dx1 / W, r.dx1 = 0;
  if (r.dx2 < r.dx1) return false;
  if (r.dy1 >= H) return false;
  if (r.dy1 < 0) {
    r.sy1 -= SH * r.dy1 / H, r.dy1 = 0;
  } else if (r.dy2 < r.dy1) {
    return false;
  }
  if (r.dx2 < 0) return false;
  // With W = 100, SW = 200 and dx2 = 109, sx2 moves left by 20 and dx2 becomes 99, the last
  // column.
  if (r.dx2 >= W) r.sx2 += SW * (W - r.dx2 - 1) / W, r.dx2 = W - 1;
  if (r.dx2 < r.dx1) return false;
  if (r.dy2 < 0) return false;
  if (r.dy2 >= H) r.sy2 += SH * (H - r.dy2 - 1) / H, r.dy2 = H - 1;
  if (r.dy2 < r.dy1) return false;
  if (r.sx1 >= SW) return false;
  if (r.sx1 < 0) r.dx1 -= W * r.sx1 / SW, r.sx1 = 0;
  if (r.sx2 < r.sx1) return false;
  if (r.sy1 >= SH) return false;
  if (r.sy1 < 0) r.dy1 -= H * r.sy1 / SH, r.sy1 = 0;
  if (r.sy2 < r.sy1) return false;
  if (r.sx2 < 0) return false;
  if (r.sx2 >= SW) r.dx2 += W * (SW - r.sx2 - 1) / SW, r.sx2 = SW - 1;
  if (r.sx2 < r.sx1) return false;
  if (r.sy2 < 0) return false;
  if (r.sy2 >= SH) r.dy2 += H * (SH - r.sy2 - 1) / SH, r.sy2 = SH - 1;
  // The source corrections can leave an empty destination: nothing to do.
  return r.sy2 >= r.sy1 && r.dx2 >= r.dx1 && r.dy2 >= r.dy1;
}

// Cuts a position and size to the bitmap: x = -5 with w = 20 becomes x = 0 with w = 15. A width or
// height of exactly 0 still returns true, so callers must cope with an empty area. On false, r may
// be partly changed.
bool ClipRect(int64_t W, int64_t H, AreaRect& r) {
  if (r.x >= W) return false;
  if (r.x < 0) r.w += r.x, r.x = 0;
  if (r.w < 0) return false;
  if (r.x + r.w > W) r.w = W - r.x;
  if (r.y >= H) return false;
  if (r.y < 0) r.h += r.y, r.y = 0;
  if (r.h < 0) return false;
  if (r.y + r.h > H) r.h = H - r.y;
  return true;
}

namespace {

// The key is a palette index for 1-byte pixels and a colour as PixelBgr packs it for 3-byte ones.
bool KeyMatches(const uint8_t* p, int32_t bytes, int32_t key) { return (bytes == 1 ? p[0] : PixelBgr(p)) == key; }

void CopyPixel(uint8_t* d, const uint8_t* s, int32_t bytes) {
  for (int32_t i = 0; i < bytes; i++) d[i] = s[i];
}

int64_t Sign(int64_t d) { return d < 0 ? -1 : 1; }

// An error-term stepper: each step adds delta to the error and moves the
// value by sign while the error is at least denom. Steps go by division, so
// a huge delta costs no more than a small one.
struct Stepper {
  // whole and part are the quotient and remainder of delta / denom; delta must not be negative and
  // denom must be positive. For 7 over 3 steps they are 2 and 1, so a value starting at 0 goes 2,
  // 4, 7.
  int64_t delta = 0, denom = 1, sign = 1, whole = 0, part = 0;

  Stepper() = default;
  Stepper(int64_t d, int64_t n, int64_t s) : delta(d), denom(n), sign(s), whole(d / n), part(d % n) {}
  // error and part are both below denom, so their sum is below twice denom and one subtraction
  // brings it back in range.
  void Step(int64_t& value, int64_t& error) const {
    value += sign * whole;
    if ((error += part) >= denom) error -= denom, value += sign;
  }
  // Gives the same result as calling Step that many times: 2 steps of 7 over 3 make 14, so the
  // value moves 4 and 2 stays as error. The product is 128 bits wide because a large delta times
  // many steps can pass 64 bits.
  void Jump(int64_t& value, int64_t& error, int64_t steps) const {
    __int128 e = error + static_cast<__int128>(steps) * delta;
    value += sign * static_cast<int64_t>(e / denom);
    error = static_cast<int64_t>(e % denom);
  }
};

// Stepper from a to b over n steps.
Stepper Towards(int64_t a, int64_t b, int64_t n) { return Stepper(std::abs(b - a), n, Sign(b - a)); }

// One edge walker of the quad mapping: position and source position on the
// edge from corner p to corner q, stepped one row at a time.
struct Walker {
  int32_t to = 0;
  // rows counts what is left down to corner `to`; at 0 the walker needs its next edge.
  int64_t y = 0, x = 0, u = 0, v = 0, rows = 0;
  int64_t ex = 0, eu = 0, ev = 0;
  Stepper sx, su, sv;

  void Start(const MapQuad& q, int32_t p, int32_t next) {
    to = next;
    y = q.y[p], x = q.x[p], u = q.u[p], v = q.v[p];
    rows = q.y[next] - q.y[p];
    ex = eu = ev = 0;
    // A flat edge has no rows, and the 1 keeps the steppers from dividing by zero; MapPixels
    // leaves such an edge before stepping along it.
    int64_t height = rows > 0 ? rows : 1;
    sx = Towards(x, q.x[next], height);
    su = Towards(u, q.u[next], height);
    sv = Towards(v, q.v[next], height);
  }
  void Step(int64_t steps) {
    y += steps;
    rows -= steps;
    sx.Jump(x, ex, steps);
    su.Jump(u, eu, steps);
    sv.Jump(v, ev, steps);
  }
};

// The span of row y from walker a to walker b (b's own pixel not drawn).
void MapSpan(const PixelView& dst, const PixelView& src, const Walker& a, const Walker& b, int64_t y, int32_t key) {
  int64_t n = std::abs(b.x - a.x);
  if (n == 0) return;
  int64_t sx = Sign(b.x - a.x);
  // Only pixels with 0 < x < width are written: the steps k that reach them.
  int64_t first = sx > 0 ? std::max<int64_t>(0, 1 - a.x) : std::max<int64_t>(0, a.x - dst.width + 1);
  // For a.x = -4, b.x = 10 and a width of 8, k runs from 5 to 11, which is x from 1 to 7.
  int64_t end = sx > 0 ? std::min<int64_t>(n, dst.width - a.x) : std::min<int64_t>(n, a.x);
  if (first >= end) return;
  // The source is spread over all n steps, not just the visible ones, and then moved ahead by
  // first, so cutting the span does not shift the picture.
  Stepper su = Towards(a.u, b.u, n), sv = Towards(a.v, b.v, n);
  int64_t u = a.u, v = a.v, eu = 0, ev = 0;
  su.Jump(u, eu, first);
  sv.Jump(v, ev, first);
  uint8_t* row = dst.pixels + y * dst.pitch;
  for (int64_t k = first, x = a.x + sx * first; k < end; k++, x += sx) {
    // The source corners come unclipped from the script, so each pixel is tested; source row 0 and
    // column 0 are left out.
    if (u > 0 && u < src.width && v > 0 && v < src.height) {
      const uint8_t* s = src.at(u, v);
      if (PixelRgb(s) != key) CopyPixel(row + 3 * x, s, 3);
    }
    su.Step(u, eu);
    sv.Step(v, ev);
  }
}

// One destination row of `count` pixels from a source row, its columns
// stepped from `column`.
template <int bytes, bool keyed>
void StretchRow(uint8_t* d, const uint8_t* source_row, int64_t column, int64_t count, const Stepper& across,
                int32_t key) {
  // In locals: the byte stores could otherwise alias the stepper.
  const int64_t whole = across.whole, part = across.part, denom = across.denom;
  const uint8_t* s = source_row + column * bytes;
  for (int64_t x = 0, f = 0; x < count; x++, d += bytes) {
    if (!keyed || !KeyMatches(s, bytes, key)) CopyPixel(d, s, bytes);
    // 4 source columns over 8 pixels give whole 0 and part 4, so each column is used twice; 8 over
    // 4 give whole 2 and skip every other one.
    s += whole * bytes;
    f += part;
    if (f >= denom) f -= denom, s += bytes;
  }
}

}  // namespace

// Both views must have the same depth, as the pixel size is taken from dst alone. A negative key
// means no key, and whole rows are then moved at once.
void CopyPixels(const PixelView& dst, const PixelView& src, const CopyRect& r, int32_t key) {
  int32_t bytes = dst.bytes_per_pixel;
  for (int64_t j = 0; j < r.h; j++) {
    uint8_t* d = dst.at(r.dx, r.dy + j);
    const uint8_t* s = src.at(r.sx, r.sy + j);
    if (key < 0) {
      // memmove, because both views may be the same bitmap and a row may overlap itself.
      std::memmove(d, s, static_cast<size_t>(r.w * bytes));
      continue;
    }
    for (int64_t i = 0; i < r.w; i++, d += bytes, s += bytes)
      if (!KeyMatches(s, bytes, key)) CopyPixel(d, s, bytes);
  }
}

void CopyIndexedPixels(const PixelView& dst, const PixelView& src, const CopyRect& r, int32_t key,
                       const uint8_t* planes) {
  for (int64_t j = 0; j < r.h; j++) {
    uint8_t* d = dst.at(r.dx, r.dy + j);
    const uint8_t* s = src.at(r.sx, r.sy + j);
    for (int64_t i = 0; i < r.w; i++, d += 3) {
      int32_t index = s[i];
      // The key is compared with the index, before the palette turns it into a colour.
      if (index == key) continue;
      d[0] = planes[512 + index], d[1] = planes[256 + index], d[2] = planes[index];
    }
  }
}

// r must have passed ClipStretchRect: an empty destination would make the steppers divide by zero.
void StretchPixels(const PixelView& dst, const PixelView& src, const StretchRect& r, int32_t key) {
  int32_t bytes = dst.bytes_per_pixel;
  int64_t DW = r.dx2 - r.dx1 + 1, DH = r.dy2 - r.dy1 + 1;
  int64_t SW = r.sx2 - r.sx1 + 1, SH = r.sy2 - r.sy1 + 1;
  Stepper across(SW, DW, 1), down(SH, DH, 1);
  // Depth and key are settled once here, so the row loop runs without testing for them at each
  // pixel.
  auto row_of = bytes == 1 ? (key < 0 ? StretchRow<1, false> : StretchRow<1, true>)
                           : (key < 0 ? StretchRow<3, false> : StretchRow<3, true>);
  // Without a key, a row that takes the same source row as the one before
  // is that row again (unless the bitmaps are one).
  bool reuse = key < 0 && dst.pixels != src.pixels;
  const uint8_t* previous = nullptr;
  // No clipped source row is -1, so the first row is really drawn and previous is set before it is
  // read.
  int64_t row = r.sy1, previous_row = -1, e = 0;
  for (int64_t y = r.dy1; y <= r.dy2; y++) {
    uint8_t* d = dst.at(r.dx1, y);
    if (reuse && row == previous_row)
      std::memcpy(d, previous, static_cast<size_t>(DW * bytes));
    else
      row_of(d, src.at(0, row), r.sx1, DW, across, key);
    previous = d;
    previous_row = row;
    down.Step(row, e);
  }
}

// Visits the same pairs of pixels that StretchPixels copies, as (x, y, column, row), and leaves
// the work to visit. It does no clipping, so r must be clipped beforehand.
void StretchWalk(const StretchRect& r, const std::function<void(int64_t, int64_t, int64_t, int64_t)>& visit) {
  int64_t DW = r.dx2 - r.dx1 + 1, DH = r.dy2 - r.dy1 + 1;
  int64_t SW = r.sx2 - r.sx1 + 1, SH = r.sy2 - r.sy1 + 1;
  Stepper across(SW, DW, 1), down(SH, DH, 1);
  int64_t row = r.sy1, e = 0;
  for (int64_t y = r.dy1; y <= r.dy2; y++) {
    int64_t column = r.sx1, f = 0;
    for (int64_t x = r.dx1; x <= r.dx2; x++) {
      visit(x, y, column, row);
      across.Step(column, f);
    }
    down.Step(row, e);
  }
}

// Two walkers go down from the topmost corner on either side, and each row is filled between them.
// Rows drawn before a concave corner is met stay drawn.
MapEnd MapPixels(const PixelView& dst, const PixelView& src, const MapQuad& q, int32_t key, int64_t* from_y,
                 int64_t* to_y) {
  int32_t t = 0;
  for (int32_t k = 1; k < 4; k++)
    if (q.y[k] < q.y[t]) t = k;
  Walker a, b;
  // Corner t + 3 modulo 4 is the one before t: from corner 0, a heads for 3 and b for 1.
  a.Start(q, t, (t + 3) % 4);
  b.Start(q, t, (t + 1) % 4);
  // Two of the four edges are taken at the start, which leaves two moves; a third means that the
  // walkers have used up the shape.
  int32_t moves = 0;
  for (;;) {
    int64_t y = a.y;
    if (y >= dst.height) return MapEnd::kDone;
    // Row 0 is not drawn, just as MapSpan leaves out column 0.
    if (y > 0) MapSpan(dst, src, a, b, y, key);
    // A walker at the end of its edge goes on to the next one, A downward in
    // the corner order and B upward; the third move ends the mapping.
    for (Walker* w : {&a, &b}) {
      // A loop, since the next edge may be flat and have no rows either.
      while (w->rows == 0) {
        if (++moves == 3) return MapEnd::kDone;
        int32_t p = w->to, next = w == &a ? (p + 3) % 4 : (p + 1) % 4;
        // The next edge would lead upward, which a walk down the rows cannot follow.
        if (q.y[next] < q.y[p]) {
          *from_y = q.y[p], *to_y = q.y[next];
          return w == &a ? MapEnd::kConcaveLeft : MapEnd::kConcaveRight;
        }
        w->Start(q, p, next);
      }
    }
    // Rows above the bitmap draw nothing: step over them at once.
    int64_t steps = y < 0 ? std::max<int64_t>(1, std::min({a.rows, b.rows, 1 - y})) : 1;
    // Both take the same number of steps, so a.y and b.y stay equal, and steps never exceeds the
    // rows left on either edge. From y = -50 at most 51 steps are taken, to row 1.
    a.Step(steps);
    b.Step(steps);
  }
}

namespace {

// "bitmap is ..." at LogDebug: where a destroyed source came from.
void LogBitmapSource(Machine* m, Value bitmap) {
  MachineInterface* k = Kernel();
  Value source = k->BlockGetField(m, RefBlock(bitmap), Handle2DSource);
  if (source == kNil)
    Log2D(LogDebug, "bitmap is _CRbitmap\n");
  else
    Log2D(LogDebug, "bitmap is _LDbitmap : %s\n", k->StringData(m, RefBlock(source)));
}

}  // namespace

int Native__CPbitmap24(Machine* m) {
  NativeArgs args{m, 9};
  if (args.Nil(3)) {
    Log2D(LogInfo, "PaintBuffer : Buffer object is NIL\n");
    return args.Answer(args[0]);
  }
  if (args.Nil(0)) {
    Log2D(LogInfo, "PaintBuffer : Window object is NIL\n");
    return args.Answer(kNil);
  }
  int32_t* src_record = BitmapRecordOf(m, args[3]);
  // Tested by hand before BitmapDestroyed so that the line about the bitmap's origin comes first.
  if (src_record[BitmapPixels] == 0) {
    LogBitmapSource(m, args[3]);
    BitmapDestroyed(src_record, "COPYbitmap : Source ");
    return args.Answer(kNil);
  }
  const int32_t* dst_record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(dst_record, "COPYbitmap : Dest ")) return args.Answer(kNil);
  int32_t key = args.Int(8);
  int32_t from = src_record[BitmapBytesPerPixel], to = dst_record[BitmapBytesPerPixel];
  PalettePlanes planes{};
  // Must come before the views are taken, as it may move the source pixels.
  if (from == 1 && to == 3) ReadBitmapPalette(src_record, planes);
  PixelView dst = BitmapView(dst_record), src = BitmapView(src_record);
  CopyRect r{args.Int(1), args.Int(2), args.Int(4), args.Int(5), args.Int(6), args.Int(7)};
  if (!ClipCopyRect(dst.width, dst.height, src.width, src.height, r)) return args.Answer(args[0]);
  if (from == to)
    CopyPixels(dst, src, r, key);
  else if (from == 1 && to == 3)
    CopyIndexedPixels(dst, src, r, key, planes);
  return args.Answer(args[0]);
}

int Native__SCPbitmap(Machine* m) {
  NativeArgs args{m, 11};
  if (args.Nil(0) || args.Nil(5)) {
    Log2D(LogInfo, "stretch _bitmap source or destination bitrmap is NIL\n");
    return args.Answer(args[0]);
  }
  const int32_t* src_record = BitmapRecordOf(m, args[5]);
  if (BitmapDestroyed(src_record, "STRETCHbitmap : Source ")) return args.Answer(kNil);
  const int32_t* dst_record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(dst_record, "STRETCHbitmap : Dest ")) return args.Answer(kNil);
  PixelView dst = BitmapView(dst_record), src = BitmapView(src_record);
  StretchRect r{args.Int(1), args.Int(2), args.Int(3), args.Int(4), args.Int(6), args.Int(7), args.Int(8), args.Int(9)};
  // Bitmaps of different depths are not stretched; the destination is answered unchanged and
  // nothing is logged.
  if (dst.bytes_per_pixel == src.bytes_per_pixel && ClipStretchRect(dst.width, dst.height, src.width, src.height, r))
    StretchPixels(dst, src, r, args.Int(10));
  return args.Answer(args[0]);
}

int Native__MAPbitmap(Machine* m) {
  NativeArgs args{m, 15};
  if (args.Nil(0) || args.Nil(9)) {
    Log2D(LogInfo, "Source or Destination bitmap is NIL\n");
    return args.Answer(args[0]);
  }
  const int32_t* src_record = BitmapRecordOf(m, args[9]);
  if (BitmapDestroyed(src_record, "STRETCHbitmap : Source ")) return args.Answer(kNil);
  const int32_t* dst_record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(dst_record, "STRETCHbitmap : Dest ")) return args.Answer(kNil);
  PixelView dst = BitmapView(dst_record), src = BitmapView(src_record);
  // The span writer handles 3-byte pixels only, so an 8-bit bitmap on either side ends the call
  // here.
  if (dst.bytes_per_pixel != 3 || src.bytes_per_pixel != 3) return args.Answer(args[0]);
  int64_t u1 = args.Int(10), v1 = args.Int(11), u2 = args.Int(12), v2 = args.Int(13);
  MapQuad q{};
  // Corner c takes arguments 1 + 2c and 2 + 2c, so corner 2 is at 5 and 6.
  for (int32_t c = 0; c < 4; c++) q.x[c] = args.Int(1 + 2 * c), q.y[c] = args.Int(2 + 2 * c);
  // The source corners go round the rectangle in order: (u1, v1), (u1, v2), (u2, v2), (u2, v1).
  // Neighbouring corners must stay neighbours, as the walkers follow the edges between them.
  q.u[0] = u1, q.v[0] = v1, q.u[1] = u1, q.v[1] = v2, q.u[2] = u2, q.v[2] = v2, q.u[3] = u2, q.v[3] = v1;
  int64_t from_y = 0, to_y = 0;
  switch (MapPixels(dst, src, q, args.Int(14), &from_y, &to_y)) {
    case MapEnd::kConcaveLeft:
      Log2D(LogInfo, "Polygone concave  ys %d ye %d \n", static_cast<int>(from_y), static_cast<int>(to_y));
      break;
    case MapEnd::kConcaveRight:
      Log2D(LogInfo, "Polygone concave yds %d yde %d\n", static_cast<int>(from_y), static_cast<int>(to_y));
      break;
    case MapEnd::kDone: break;
  }
  return args.Answer(args[0]);
}
