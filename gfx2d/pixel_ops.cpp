/*
 * Changes bitmap pixels in place or builds 8-bit planes from them, on behalf of script natives.
 * The natives sort out nil, destroyed and wrong-depth bitmaps, turn records into PixelViews and
 * hand them to the pixel routines, which make no such checks. Areas are clipped by the native
 * before the call, except that the gradient and the blur clip their own. A 24-bit pixel is three
 * bytes: blue, green, red. Natives that create bitmaps read arguments and records from the stack
 * again afterwards, because an allocation can move them.
 */
#include "pixel_ops.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "bitmap.h"
#include "kernel/log.h"
#include "plugin.h"

namespace {

// Works in int and then narrows: 200 + 100 is 44 with RasterAdd and 255 with RasterAddSaturate,
// and 10 - 20 is 246 with either subtraction. A value outside the enum leaves the destination byte
// as it was.
uint8_t Combine(uint8_t d, uint8_t s, RasterOp op) {
  switch (op) {
    case RasterAnd: return d & s;
    case RasterOr: return d | s;
    case RasterXor: return d ^ s;
    case RasterAdd: return static_cast<uint8_t>(d + s);
    case RasterAddSaturate: return static_cast<uint8_t>(std::min(d + s, 255));
    case RasterSubtract:
    case RasterSubtractToo: return static_cast<uint8_t>(d - s);
  }
  return d;
}

template <RasterOp op>
void CombineRows(const PixelView& dst, const PixelView& src, const CopyRect& r) {
  // One byte count serves both sides, so the two views must have the same depth; BitmapRasterOp
  // lets only 24-bit pairs through.
  int64_t bytes = r.w * dst.bytes_per_pixel;
  for (int64_t j = 0; j < r.h; j++) {
    uint8_t* d = dst.at(r.dx, r.dy + j);
    const uint8_t* s = src.at(r.sx, r.sy + j);
    for (int64_t i = 0; i < bytes; i++) d[i] = Combine(d[i], s[i], op);
  }
}

// The product is truncated, not rounded: 101 * 0.5 gives 50, and 200 * 2 is held at 255.
uint8_t ScaleByte(uint8_t v, float f) {
  float p = static_cast<float>(v) * f;
  if (!(p > 0.0f)) return 0;  // negative and NaN
  return p >= 255.0f ? 255 : static_cast<uint8_t>(p);
}

// The sign-carrying remainder of C, folded into 0..359.
int64_t FoldAngle(int64_t angle) {
  // -90 % 360 is -90 in C++, which folds to 270.
  int64_t a = angle % 360;
  return a < 0 ? a + 360 : a;
}

// Channel value at `step` of `steps` positions from c1 towards c2; a single
// position takes c1.
int64_t Ramp(int64_t c1, int64_t c2, int64_t step, int64_t steps) {
  // Multiplies before dividing, so the fraction is not lost: from 0 to 100 over 5 positions, step
  // 1 gives 100 * 1 / 4 = 25 and step 4 gives exactly 100. The test for a single position also
  // avoids a division by zero.
  return steps <= 1 ? c1 : c1 + (c2 - c1) * step / (steps - 1);
}

// Filters one run of n pixels of `bytes` channels in place, each channel on
// its own; `causal` holds n * bytes doubles.
void DericheRun(uint8_t* run, int64_t n, int32_t bytes, const DericheCoefficients& k, double* causal) {
  const double* N = k.n;
  const double* M = k.m;
  const double* D = k.d;
  // For a constant input the recursion settles at the input times the sum of the N (or M) terms
  // over this sum. Starting the output history at that level treats the edge pixel as if it went
  // on for ever beyond the run, so borders do not darken.
  double sum_d = 1 + D[1] + D[2] + D[3] + D[4];
  double gain_causal = (N[0] + N[1] + N[2] + N[3]) / sum_d;
  double gain_anti = (M[1] + M[2] + M[3] + M[4]) / sum_d;
  for (int32_t c = 0; c < bytes; c++) {
    double x0 = run[c];
    double x1 = x0, x2 = x0, x3 = x0;
    double y1 = x0 * gain_causal, y2 = y1, y3 = y1, y4 = y1;
    // The forward results go to causal and not to run, because the backward pass still needs the
    // original pixels.
    for (int64_t i = 0; i < n; i++) {
      double x = run[i * bytes + c];
      double y = N[0] * x + N[1] * x1 + N[2] * x2 + N[3] * x3 - D[1] * y1 - D[2] * y2 - D[3] * y3 - D[4] * y4;
      causal[i * bytes + c] = y;
      x3 = x2, x2 = x1, x1 = x;
      y4 = y3, y3 = y2, y2 = y1, y1 = y;
    }
    double xl = run[(n - 1) * bytes + c];
    x1 = x2 = x3 = xl;
    double x4 = xl;
    y1 = xl * gain_anti, y2 = y1, y3 = y1, y4 = y1;
    // Walks back from the last pixel. The filter uses x1 to x4, the pixels after i, while pixel i
    // itself was counted in the forward pass. run[i] can be overwritten at once because its old
    // value is already in x and moves into the history below.
    for (int64_t i = n - 1; i >= 0; i--) {
      double x = run[i * bytes + c];
      double y = M[1] * x1 + M[2] * x2 + M[3] * x3 + M[4] * x4 - D[1] * y1 - D[2] * y2 - D[3] * y3 - D[4] * y4;
      // Clamped before the cast, since converting an out-of-range double to uint8_t is undefined.
      double sum = std::clamp(causal[i * bytes + c] + y, 0.0, 255.0);
      run[i * bytes + c] = static_cast<uint8_t>(sum);
      x4 = x3, x3 = x2, x2 = x1, x1 = x;
      y4 = y3, y3 = y2, y2 = y1, y1 = y;
    }
  }
}

// Picks the sigma at which a Gaussian has fallen to 1/255 of its peak at distance radius + 1. The
// divisor is about 3.329, so radius 4 gives 5 / 3.329, about 1.50.
double SigmaForRadius(int64_t radius) {
  double r = static_cast<double>(std::abs(radius) + 1);
  return r / std::sqrt(2 * -std::log(0.00392156862745098));
}

}  // namespace

// Chooses the loop once per call, not per byte; both subtractions share one instantiation.
void RasterOpPixels(const PixelView& dst, const PixelView& src, const CopyRect& r, RasterOp op) {
  switch (op) {
    case RasterAnd: return CombineRows<RasterAnd>(dst, src, r);
    case RasterOr: return CombineRows<RasterOr>(dst, src, r);
    case RasterXor: return CombineRows<RasterXor>(dst, src, r);
    case RasterAdd: return CombineRows<RasterAdd>(dst, src, r);
    case RasterAddSaturate: return CombineRows<RasterAddSaturate>(dst, src, r);
    case RasterSubtract:
    case RasterSubtractToo: return CombineRows<RasterSubtract>(dst, src, r);
  }
}

// Each byte b becomes 255 - b, so a second call on the same area restores it. The area must be
// clipped beforehand, as it is used here unchecked.
void InvertPixels(const PixelView& bitmap, const AreaRect& r) {
  for (int64_t j = 0; j < r.h; j++) {
    uint8_t* p = bitmap.at(r.x, r.y + j);
    for (int64_t i = 0; i < r.w * bitmap.bytes_per_pixel; i++) p[i] = static_cast<uint8_t>(~p[i]);
  }
}

void ScalePixels(const PixelView& bitmap, const AreaRect& r, float fr, float fg, float fb, int32_t key) {
  for (int64_t j = 0; j < r.h; j++) {
    uint8_t* p = bitmap.at(r.x, r.y + j);
    for (int64_t i = 0; i < r.w; i++, p += 3) {
      // The key is compared before scaling. A negative key matches no 0xBBGGRR colour, so then
      // every pixel is scaled.
      if (PixelBgr(p) == key) continue;
      p[0] = ScaleByte(p[0], fb), p[1] = ScaleByte(p[1], fg), p[2] = ScaleByte(p[2], fr);
    }
  }
}

void GradientFill(const PixelView& bitmap, int64_t x, int64_t y, int64_t w, int64_t h, int32_t color1, int32_t color2,
                  int64_t angle) {
  int64_t W = bitmap.width, H = bitmap.height;
  // Moves a start outside the bitmap to the edge without shortening the size: in a bitmap 100
  // wide, x = -10 with w = 50 fills columns 0 to 49, not 0 to 39, and x = 150 fills column 99.
  x = x < 0 ? 0 : std::min(x, W - 1);
  y = y < 0 ? 0 : std::min(y, H - 1);
  w = std::clamp<int64_t>(w, 0, W);
  h = std::clamp<int64_t>(h, 0, H);
  if (x + w > W) w = W - x;
  if (y + h > H) h = H - y;
  if (w == 0 || h == 0) return;
  int64_t A = FoldAngle(angle);
  // Reduces the direction to 0..90 degrees and two mirror flags: 120 becomes 60 from right to
  // left, 225 becomes 45 with both flags, 300 becomes 60 from bottom to top. k is then the
  // vertical share in percent, 0 at a = 0 and about 100 at a = 90.
  int64_t a = A <= 90 ? A : A < 180 ? 180 - A : A <= 270 ? A - 180 : 360 - A;
  bool right_to_left = A > 90 && A <= 270;
  bool bottom_to_top = A >= 180;
  // The single-precision 1/90, kept in extended precision.
  long double k = static_cast<long double>(a) * 100 * static_cast<long double>(1.0f / 90.0f);
  int64_t c1[3] = {(color1 >> 16) & 0xFF, (color1 >> 8) & 0xFF, color1 & 0xFF};
  int64_t c2[3] = {(color2 >> 16) & 0xFF, (color2 >> 8) & 0xFF, color2 & 0xFF};
  for (int64_t j = 0; j < h; j++) {
    int64_t py = bottom_to_top ? h - 1 - j : j;
    uint8_t* p = bitmap.at(x, y + j);
    for (int64_t i = 0; i < w; i++, p += 3) {
      int64_t px = right_to_left ? w - 1 - i : i;
      for (int c = 0; c < 3; c++) {
        // Mixes a horizontal and a vertical ramp value by k: with hv 50, vv 100 and k about 50 the
        // channel comes to about 75, cut to an integer.
        int64_t hv = Ramp(c1[c], c2[c], px, w), vv = Ramp(c1[c], c2[c], py, h);
        long double v = vv * k * 0.01 + hv * (100 - k) * 0.01;
        p[c] = static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF);
      }
    }
  }
}

// Builds a fourth-order recursive filter that approximates a Gaussian, so the cost per pixel does
// not grow with the radius. Sigma is divided by and must not be 0; SigmaForRadius gives at least
// 0.6 for the radii the blur lets through.
DericheCoefficients::DericheCoefficients(double sigma) {
  double s = 1 / (sigma * std::sqrt(6.283));
  double a0 = 1.6803 * s, a1 = 3.735 * s, c0 = -0.6803 * s, c1 = -0.2598 * s;
  double b0 = 1.783, w0 = 0.6318, b1 = 1.723, w1 = 1.997;
  double e0 = std::exp(-b0 / sigma), e1 = std::exp(-b1 / sigma);
  double t0 = w0 / sigma, t1 = w1 / sigma;
  double cos0 = std::cos(t0), sin0 = std::sin(t0), cos1 = std::cos(t1), sin1 = std::sin(t1);
  // a0 + c0 is (1.6803 - 0.6803) * s, that is s, which is close to the Gaussian's peak.
  n[0] = a0 + c0;
  n[1] = e1 * (c1 * sin1 - (c0 + 2 * a0) * cos1) + e0 * (a1 * sin0 - (2 * c0 + a0) * cos0);
  n[2] = 2 * e0 * e1 * ((a0 + c0) * cos1 * cos0 - a1 * cos1 * sin0 - c1 * cos0 * sin1) + c0 * e0 * e0 + a0 * e1 * e1;
  n[3] = e1 * e0 * e0 * (c1 * sin1 - c0 * cos1) + e0 * e1 * e1 * (a1 * sin0 - a0 * cos0);
  d[0] = 1;
  d[1] = -2 * e1 * cos1 - 2 * e0 * cos0;
  d[2] = 4 * cos1 * cos0 * e0 * e1 + e1 * e1 + e0 * e0;
  d[3] = -2 * cos0 * e0 * e1 * e1 - 2 * cos1 * e1 * e0 * e0;
  d[4] = e0 * e0 * e1 * e1;
  // The backward filter mirrors the forward one less its centre sample, so the current pixel is
  // not counted twice. Taking n[0] out gives n[i] - d[i] * n[0]; there is no n[4], which leaves
  // -d[4] * n[0] for the last.
  m[0] = 0;
  for (int i = 1; i <= 3; i++) m[i] = n[i] - d[i] * n[0];
  m[4] = -d[4] * n[0];
}

bool GaussianBlurArea(const PixelView& bitmap, int64_t x, int64_t y, int64_t w, int64_t h, int64_t rh, int64_t rv) {
  int64_t W = bitmap.width, H = bitmap.height;
  x = x < 0 ? 0 : std::min(x, W - 1);
  y = y < 0 ? 0 : std::min(y, H - 1);
  w = std::max<int64_t>(w, 0);
  h = std::max<int64_t>(h, 0);
  if (x + w > W) w = W - x;
  if (y + h > H) h = H - y;
  if ((rh < 1 && rv < 1) || w < 1 || h < 1) return true;
  int32_t bytes = bitmap.bytes_per_pixel;
  // Sized for the longer side, so both passes share the two buffers. Both are allocated before a
  // pixel changes, so a failure leaves the bitmap as it was.
  int64_t longest = bytes * std::max(w, h);
  std::unique_ptr<double[]> causal(new (std::nothrow) double[longest]);
  std::unique_ptr<uint8_t[]> run(new (std::nothrow) uint8_t[longest]);
  if (!causal || !run) return false;
  if (rv >= 1) {
    DericheCoefficients k(SigmaForRadius(rv));
    // DericheRun needs its pixels next to each other, so each column is gathered into run,
    // filtered and written back. The horizontal pass can filter rows where they lie.
    for (int64_t i = 0; i < w; i++) {
      for (int64_t j = 0; j < h; j++) std::copy_n(bitmap.at(x + i, y + j), bytes, run.get() + j * bytes);
      DericheRun(run.get(), h, bytes, k, causal.get());
      for (int64_t j = 0; j < h; j++) std::copy_n(run.get() + j * bytes, bytes, bitmap.at(x + i, y + j));
    }
  }
  if (rh >= 1) {
    DericheCoefficients k(SigmaForRadius(rh));
    for (int64_t j = 0; j < h; j++) DericheRun(bitmap.at(x, y + j), w, bytes, k, causal.get());
  }
  return true;
}

void MaskPixels(const PixelView& mask, const PixelView& src, int32_t key, int32_t background) {
  if (key < 0 && background < 0) background = PixelBgr(src.pixels);
  for (int64_t j = 0; j < src.height; j++) {
    const uint8_t* s = src.at(0, j);
    uint8_t* d = mask.at(0, j);
    for (int64_t i = 0; i < src.width; i++, s += 3) {
      int32_t c = PixelBgr(s);
      // Key 0x0000FF marks the pure red pixels; key -1 with background 0 marks those that are not
      // black. The loops take their size from src, so the mask must be at least as large.
      d[i] = (key >= 0 ? c == key : c != background) ? 255 : 0;
    }
  }
}

void SplitPlane(const PixelView& plane, const PixelView& src, int32_t channel) {
  for (int64_t j = 0; j < src.height; j++) {
    // Starting channel bytes in and stepping by 3 picks the same component of each pixel: 0 blue,
    // 1 green, 2 red.
    const uint8_t* s = src.at(0, j) + channel;
    uint8_t* d = plane.at(0, j);
    for (int64_t i = 0; i < src.width; i++) d[i] = s[3 * i];
  }
}

void JoinPlane(const PixelView& dst, const PixelView& plane, int32_t channel) {
  for (int64_t j = 0; j < dst.height; j++) {
    uint8_t* d = dst.at(0, j) + channel;
    const uint8_t* s = plane.at(0, j);
    for (int64_t i = 0; i < dst.width; i++) d[3 * i] = s[i];
  }
}

void StereoPixels(const PixelView& dst, const PixelView& first, const PixelView& second) {
  for (int64_t j = 0; j < dst.height; j++) {
    uint8_t* d = dst.at(0, j);
    const uint8_t* a = first.at(0, j);
    const uint8_t* b = second.at(0, j);
    // i counts bytes, not pixels. Each output byte depends on the same position of one source, so
    // dst may itself be one of the two sources.
    for (int64_t i = 0; i < 3 * dst.width; i += 3) d[i] = a[i], d[i + 1] = a[i + 1], d[i + 2] = b[i + 2];
  }
}

namespace {

// The record of a live 24-bit bitmap argument, or null.
int32_t* Live24(Machine* m, Value bitmap) {
  if (bitmap == kNil) return nullptr;
  int32_t* record = BitmapRecordOf(m, bitmap);
  return record[BitmapPixels] != 0 && record[BitmapBytesPerPixel] == 3 ? record : nullptr;
}

// Shared by the seven two-bitmap natives. An unsuitable depth or an empty clipped area answers the
// destination untouched, while a destroyed bitmap answers nil.
int BitmapRasterOp(Machine* m, RasterOp op) {
  NativeArgs args{m, 8};
  if (args.Nil(0) || args.Nil(5)) {
    Log2D(LogInfo, "Source or Destination is NIL in _ANDbitmap\n");
    return args.Answer(args[0]);
  }
  const int32_t* src_record = BitmapRecordOf(m, args[5]);
  if (BitmapDestroyed(src_record, "OPcopy : Source ")) return args.Answer(kNil);
  const int32_t* dst_record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(dst_record, "OPcopy : Dest ")) return args.Answer(kNil);
  PixelView dst = BitmapView(dst_record), src = BitmapView(src_record);
  CopyRect r{args.Int(1), args.Int(2), args.Int(6), args.Int(7), args.Int(3), args.Int(4)};
  if (dst.bytes_per_pixel == 3 && src.bytes_per_pixel == 3 &&
      ClipCopyRect(dst.width, dst.height, src.width, src.height, r))
    RasterOpPixels(dst, src, r, op);
  return args.Answer(args[0]);
}

float Factor(Value v) { return v == kNil ? 1.0f : ValueFloat(v); }

// Pushes [channel, width, height] and makes an 8-bit plane of the bitmap's
// size whose DIB table is the grey ramp; the plane or nil is left on top.
int PushGreyPlane(Machine* m, Value channel, int32_t bitmap_depth) {
  MachineInterface* k = Kernel();
  // bitmap_depth counts from the stack top before the pushes below, so the bitmap is read first
  // and its size kept in locals.
  const int32_t* record = BitmapRecordOf(m, k->StackPeek(m, bitmap_depth));
  int32_t width = record[BitmapWidth], height = record[BitmapHeight];
  if (k->StackPush(m, channel) != 0 || k->StackPush(m, IntValue(width)) != 0 || k->StackPush(m, IntValue(height)) != 0)
    return ErrMemory;
  if (int rc = NewBitmapObject(m, 8); rc != 0) return rc;
  if (k->StackPeek(m, 0) != kNil) SetDibPalette(BitmapRecordOf(m, k->StackPeek(m, 0)), nullptr);
  return 0;
}

bool SameSize(const int32_t* a, const int32_t* b) {
  return a[BitmapWidth] == b[BitmapWidth] && a[BitmapHeight] == b[BitmapHeight];
}

}  // namespace

int Native__ANDbitmap(Machine* m) { return BitmapRasterOp(m, RasterAnd); }
int Native__ORbitmap(Machine* m) { return BitmapRasterOp(m, RasterOr); }
int Native__XORbitmap(Machine* m) { return BitmapRasterOp(m, RasterXor); }
int Native__PLUSbitmap(Machine* m) { return BitmapRasterOp(m, RasterAdd); }
int Native__MINUSbitmap(Machine* m) { return BitmapRasterOp(m, RasterSubtract); }
int Native__SPLUSbitmap(Machine* m) { return BitmapRasterOp(m, RasterAddSaturate); }
int Native__SMINUSbitmap(Machine* m) { return BitmapRasterOp(m, RasterSubtractToo); }

int Native__NOTbitmap(Machine* m) {
  NativeArgs args{m, 5};
  if (args.Nil(0)) return args.Answer(kNil);
  const int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "NOTbitmap : ")) return args.Answer(kNil);
  PixelView view = BitmapView(record);
  AreaRect r{args.Int(1), args.Int(2), args.Int(3), args.Int(4)};
  // There is no depth test here: in an 8-bit bitmap the palette indices are inverted.
  if (ClipRect(view.width, view.height, r)) InvertPixels(view, r);
  return args.Answer(args[0]);
}

int Native__MULbitmap(Machine* m) {
  NativeArgs args{m, 9};
  if (args.Nil(0)) return args.Answer(kNil);
  const int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "MULbitmap : ")) return args.Answer(kNil);
  PixelView view = BitmapView(record);
  AreaRect r{args.Int(1), args.Int(2), args.Int(3), args.Int(4)};
  if (view.bytes_per_pixel == 3 && ClipRect(view.width, view.height, r))
    ScalePixels(view, r, Factor(args[5]), Factor(args[6]), Factor(args[7]), args.Int(8));
  return args.Answer(args[0]);
}

int Native__DRAWgradient(Machine* m) {
  NativeArgs args{m, 8};
  if (args.Nil(0)) {
    Log2D(LogInfo, "_DRAWgradient : Bitmap object is NIL\n");
    return args.Answer(kNil);
  }
  const int32_t* record = Live24(m, args[0]);
  if (record == nullptr) return args.Answer(kNil);
  GradientFill(BitmapView(record), args.Int(1), args.Int(2), args.Int(3), args.Int(4), args.Int(5), args.Int(6),
               args.Int(7));
  return args.Answer(args[0]);
}

int Native__BLURbitmap(Machine* m) {
  NativeArgs args{m, 7};
  if (args.Nil(0)) {
    Log2D(LogInfo, "_BLURimage : Bitmap object is NIL\n");
    return args.Answer(kNil);
  }
  const int32_t* record = Live24(m, args[0]);
  if (record == nullptr) return args.Answer(kNil);
  GaussianBlurArea(BitmapView(record), args.Int(1), args.Int(2), args.Int(3), args.Int(4), args.Int(5), args.Int(6));
  return args.Answer(args[0]);
}

int Native__CRmaskFromBitmap(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 4};
  if (args.Nil(1)) {
    Log2D(LogInfo, "_CRmaskFromBitmap : Bitmap object is NIL\n");
    return args.Answer(kNil);
  }
  if (Live24(m, args[1]) == nullptr) return args.Answer(kNil);
  if (int rc = PushGreyPlane(m, args[0], 2); rc != 0) return rc;
  // The new plane is now the fifth value, index 4, and indices 0 to 3 still name the arguments.
  // The records are looked up again from here because creating the plane may have moved them.
  NativeArgs with_mask{m, 5};
  if (with_mask.Nil(4)) {
    Log2D(LogInfo, "_CRmaskFromBitmap creation of Bitmap8 failed!\n");
    return ErrMemory;
  }
  MaskPixels(BitmapView(BitmapRecordOf(m, with_mask[4])), BitmapView(BitmapRecordOf(m, with_mask[1])), with_mask.Int(2),
             with_mask.Int(3));
  return args.Answer(k->StackPull(m));
}

int Native__GETbitmapBGR(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 2};
  if (args.Nil(1)) {
    Log2D(LogAlways, "\n_GETbitmapBGR : bitmap is NIL!\n");
    return args.Answer(kNil);
  }
  if (Live24(m, args[1]) == nullptr) return args.Answer(kNil);
  for (int32_t plane = 0; plane < 3; plane++) {
    NativeArgs so_far{m, 2 + plane};
    // With plane planes already pushed, the bitmap at index 1 lies exactly plane places below the
    // top: 0 for blue, 2 for red.
    if (int rc = PushGreyPlane(m, so_far[0], plane); rc != 0) return rc;
    if (k->StackPeek(m, 0) == kNil) {
      // Drops the nil and the planes made before it, two values when plane is 1, so that args
      // again sits on top of the stack.
      k->StackSetTop(m, k->StackGetTop(m) + plane + 1);
      return args.Answer(kNil);
    }
  }
  NativeArgs all{m, 5};
  PixelView src = BitmapView(BitmapRecordOf(m, all[1]));
  for (int32_t plane = 0; plane < 3; plane++) SplitPlane(BitmapView(BitmapRecordOf(m, all[2 + plane])), src, plane);
  // The count on top tells StackMakeTuple how many values to gather. They were made in the order
  // blue, green, red, the order in which SETbitmapBGR reads fields 0 to 2.
  if (k->StackPush(m, IntValue(3)) != 0 || k->StackMakeTuple(m) != 0) return ErrMemory;
  return args.Answer(k->StackPull(m));
}

int Native__SETbitmapBGR(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 2};
  if (args.Nil(1)) {
    Log2D(LogAlways, "\n_SETbitmapBGR : ObjBitmap8 tuple is NIL!\n");
    return args.Answer(kNil);
  }
  Value planes[3];
  for (int32_t i = 0; i < 3; i++) planes[i] = k->BlockGetField(m, RefBlock(args[1]), i);
  if (planes[0] == kNil || planes[1] == kNil || planes[2] == kNil) {
    Log2D(LogAlways, "\n_SETbitmapBGR : at least one of the ObjBitmap8 objects is NIL!\n");
    return args.Answer(kNil);
  }
  if (args.Nil(0)) {
    Log2D(LogAlways, "\n_SETbitmapBGR : ObjBitmap object is NIL!\n");
    return args.Answer(kNil);
  }
  const int32_t* dst = BitmapRecordOf(m, args[0]);
  const int32_t* p[3] = {BitmapRecordOf(m, planes[0]), BitmapRecordOf(m, planes[1]), BitmapRecordOf(m, planes[2])};
  // The checks all come before the first JoinPlane, so a refused call leaves the destination
  // unchanged. Sizes must agree because JoinPlane loops over the destination and reads the plane
  // at the same positions.
  if (!SameSize(dst, p[0]) || !SameSize(dst, p[1]) || !SameSize(dst, p[2])) {
    Log2D(LogAlways,
          "\n_SETbitmapBGR error : all bitmap objects must have the same size!! \n sizes : (%d x %d) [(%d x %d) (%d "
          "x %d) (%d x %d)]\n",
          dst[BitmapWidth], dst[BitmapHeight], p[0][BitmapWidth], p[0][BitmapHeight], p[1][BitmapWidth],
          p[1][BitmapHeight], p[2][BitmapWidth], p[2][BitmapHeight]);
    return args.Answer(kNil);
  }
  for (const int32_t* plane : p)
    if (plane[BitmapPixels] == 0 || plane[BitmapBytesPerPixel] != 1) return args.Answer(kNil);
  if (Live24(m, args[0]) == nullptr) return args.Answer(kNil);
  for (int32_t i = 0; i < 3; i++) JoinPlane(BitmapView(dst), BitmapView(p[i]), i);
  return args.Answer(args[0]);
}

int Native__STEREObitmap(Machine* m) {
  NativeArgs args{m, 3};
  if (args.Nil(2)) {
    Log2D(LogAlways, "\n_STEREObitmap  : second source bitmap is NIL!\n");
    return args.Answer(kNil);
  }
  if (args.Nil(1)) {
    Log2D(LogAlways, "\n_STEREObitmap  : first source bitmap is NIL!\n");
    return args.Answer(kNil);
  }
  if (args.Nil(0)) {
    Log2D(LogAlways, "\n_STEREObitmap  : destination bitmap is NIL!\n");
    return args.Answer(kNil);
  }
  const int32_t* d = BitmapRecordOf(m, args[0]);
  const int32_t* a = BitmapRecordOf(m, args[1]);
  const int32_t* b = BitmapRecordOf(m, args[2]);
  // StereoPixels takes its loop bounds from the destination, so both sources must match it in
  // size.
  if (!SameSize(d, a) || !SameSize(d, b)) {
    Log2D(LogAlways,
          "\n_STEREObitmap  error : all bitmap objects must have the same size!!\nsizes : (%d x %d) (%d x %d) (%d x "
          "%d)\n",
          d[BitmapWidth], d[BitmapHeight], a[BitmapWidth], a[BitmapHeight], b[BitmapWidth], b[BitmapHeight]);
    return args.Answer(kNil);
  }
  if (!Live24(m, args[0]) || !Live24(m, args[1]) || !Live24(m, args[2])) return args.Answer(kNil);
  StereoPixels(BitmapView(d), BitmapView(a), BitmapView(b));
  return args.Answer(args[0]);
}
