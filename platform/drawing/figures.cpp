#include "platform/drawing/figures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A colour resolved once into the bytes the target stores.
struct Ink {
  const DrawTarget& t;
  uint8_t bytes[4];

  Ink(const DrawTarget& target, uint32_t colour) : t(target) {
    uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    if (t.bytes_per_pixel == 1) {
      bytes[0] = static_cast<uint8_t>(t.colors == nullptr ? 0 : DibTableNearest(t.colors, r, g, b));
    } else {
      bytes[0] = b, bytes[1] = g, bytes[2] = r, bytes[3] = 0;  // both layouts are blue first in memory
    }
  }
  void Put(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
    uint8_t* p = t.bits + y * t.pitch + x * t.bytes_per_pixel;
    for (int32_t i = 0; i < t.bytes_per_pixel; i++) p[i] = bytes[i];
  }
  // Pixels [x0, x1) of row y.
  void Span(int64_t y, int64_t x0, int64_t x1) const {
    if (y < 0 || y >= t.height) return;
    for (int64_t x = std::max<int64_t>(x0, 0), end = std::min<int64_t>(x1, t.width); x < end; x++) Put(x, y);
  }
};

int64_t ClampRow(const DrawTarget& t, int64_t y) { return std::clamp<int64_t>(y, 0, t.height); }
int64_t ClampColumn(const DrawTarget& t, int64_t x) { return std::clamp<int64_t>(x, 0, t.width); }

// Every pixel of the segment, both ends included, stepping along its longer
// axis and rounding the other; only the part on the target is walked.
void ThinSegment(const Ink& ink, DrawPoint a, DrawPoint b) {
  int64_t dx = b.x - a.x, dy = b.y - a.y;
  bool steep = std::llabs(dy) > std::llabs(dx);
  if (steep) std::swap(a.x, a.y), std::swap(b.x, b.y), std::swap(dx, dy);
  if (dx < 0) std::swap(a, b), dx = -dx, dy = -dy;
  int64_t limit = steep ? ink.t.height : ink.t.width;
  int64_t from = std::max<int64_t>(a.x, 0), to = std::min<int64_t>(b.x, limit - 1);
  for (int64_t u = from; u <= to; u++) {
    // The nearest row of the exact line, halves rounded down the axis.
    __int128 num = static_cast<__int128>(2) * (u - a.x) * dy + dx, den = 2 * static_cast<__int128>(dx);
    __int128 q = den == 0 ? 0 : num / den;
    if (den != 0 && num % den != 0 && num < 0) q--;
    int64_t v = a.y + static_cast<int64_t>(q);
    steep ? ink.Put(v, u) : ink.Put(u, v);
  }
}

// The pixels whose centres lie within half the width of the segment: a
// centred wide line with round ends.
void WideSegment(const Ink& ink, DrawPoint a, DrawPoint b, int32_t width) {
  double half = width / 2.0;
  int64_t reach = width / 2 + 1;
  int64_t y0 = ClampRow(ink.t, std::min(a.y, b.y) - reach), y1 = ClampRow(ink.t, std::max(a.y, b.y) + reach + 1);
  int64_t x0 = ClampColumn(ink.t, std::min(a.x, b.x) - reach), x1 = ClampColumn(ink.t, std::max(a.x, b.x) + reach + 1);
  double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
  double vx = static_cast<double>(b.x - a.x), vy = static_cast<double>(b.y - a.y), len = vx * vx + vy * vy;
  for (int64_t y = y0; y < y1; y++)
    for (int64_t x = x0; x < x1; x++) {
      double px = static_cast<double>(x) - ax, py = static_cast<double>(y) - ay;
      double s = len == 0 ? 0 : std::clamp((px * vx + py * vy) / len, 0.0, 1.0);
      double ex = px - s * vx, ey = py - s * vy;
      if (ex * ex + ey * ey <= half * half) ink.Put(x, y);
    }
}

void Outline(const DrawTarget& t, const DrawPoint* points, int32_t count, const DrawPen& pen) {
  if (pen.width < 1 || count < 1) return;
  Ink ink(t, pen.colour);
  for (int32_t i = 0; i < count; i++) {
    DrawPoint a = points[i], b = points[(i + 1) % count];
    pen.width == 1 ? ThinSegment(ink, a, b) : WideSegment(ink, a, b, pen.width);
  }
}

// Pixel centres (x + 0.5, y + 0.5) inside the polygon by the alternate rule:
// vertices lie on pixel corners, so right and bottom edges stay outside.
void FillAlternate(const Ink& ink, const DrawPoint* points, int32_t count) {
  int64_t top = INT64_MAX, bottom = INT64_MIN;
  for (int32_t i = 0; i < count; i++) top = std::min(top, points[i].y), bottom = std::max(bottom, points[i].y);
  std::vector<double> crossings;
  for (int64_t y = ClampRow(ink.t, top), end = ClampRow(ink.t, bottom); y < end; y++) {
    double yc = static_cast<double>(y) + 0.5;
    crossings.clear();
    for (int32_t i = 0; i < count; i++) {
      DrawPoint a = points[i], b = points[(i + 1) % count];
      if (a.y == b.y) continue;
      double ya = static_cast<double>(a.y), yb = static_cast<double>(b.y);
      if (yc < std::min(ya, yb) || yc >= std::max(ya, yb)) continue;
      crossings.push_back(static_cast<double>(a.x) + (yc - ya) * static_cast<double>(b.x - a.x) / (yb - ya));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      double from = std::ceil(crossings[i] - 0.5), to = std::ceil(crossings[i + 1] - 0.5);
      double lo = std::max(from, -1.0), hi = std::min(to, static_cast<double>(ink.t.width) + 1);
      if (lo < hi) ink.Span(y, static_cast<int64_t>(lo), static_cast<int64_t>(hi));
    }
  }
}

// Whether the centre of pixel (x, y) lies in the ellipse of centre (cx, cy)
// and radii (a, b).
bool InEllipse(int64_t x, int64_t y, double cx, double cy, double a, double b) {
  if (a <= 0 || b <= 0) return false;
  double u = (static_cast<double>(x) - cx) / a, v = (static_cast<double>(y) - cy) / b;
  return u * u + v * v <= 1.0;
}

// The ellipse whose pixels fill the box [l, r) x [t, b), widened by grow on
// each side; a box of pixel centres and a radius that reaches the box edge.
struct Oval {
  double cx, cy, a, b;
  Oval(int64_t l, int64_t t, int64_t r, int64_t bottom, double grow)
      : cx(static_cast<double>(l + r - 1) / 2),
        cy(static_cast<double>(t + bottom - 1) / 2),
        a(static_cast<double>(r - l) / 2 + grow),
        b(static_cast<double>(bottom - t) / 2 + grow) {}
  bool Has(int64_t x, int64_t y) const { return InEllipse(x, y, cx, cy, a, b); }
};

// Orders the box's corners; false when it is empty.
bool Normalize(int64_t& left, int64_t& top, int64_t& right, int64_t& bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return right != left && bottom != top;
}

// Without a pen a figure is one pixel smaller each way.
int64_t Inset(const DrawPen& pen) { return pen.width >= 1 ? 0 : 1; }

}  // namespace

DrawTarget DrawTargetOfDib(DibSection& dib) {
  return {dib.width, dib.height, dib.bits_per_pixel / 8, dib.pitch, dib.bits, dib.colors};
}

DrawTarget DrawTargetOfPixels(uint32_t* pixels, int32_t width, int32_t height) {
  return {width, height, 4, width * 4, reinterpret_cast<uint8_t*>(pixels), nullptr};
}

uint32_t DrawGetPixel(const DrawTarget& t, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return 0;
  const uint8_t* p = t.bits + y * t.pitch + x * t.bytes_per_pixel;
  if (t.bytes_per_pixel == 1) {
    if (t.colors == nullptr) return 0;
    p = t.colors[*p];
  }
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

void DrawSetPixel(const DrawTarget& t, int64_t x, int64_t y, uint32_t colour) { Ink(t, colour).Put(x, y); }

void DrawRectangle(const DrawTarget& t, int64_t left, int64_t top, int64_t right, int64_t bottom, const DrawPen& pen,
                   const DrawBrush& brush) {
  if (!Normalize(left, top, right, bottom)) return;
  int64_t inset = Inset(pen);
  if (brush.solid) {
    Ink ink(t, brush.colour);
    for (int64_t y = ClampRow(t, top), end = ClampRow(t, bottom - inset); y < end; y++)
      ink.Span(y, left, right - inset);
  }
  DrawPoint corners[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
  Outline(t, corners, 4, pen);
}

void DrawEllipse(const DrawTarget& t, int64_t left, int64_t top, int64_t right, int64_t bottom, const DrawPen& pen,
                 const DrawBrush& brush) {
  if (!Normalize(left, top, right, bottom)) return;
  int64_t inset = Inset(pen);
  bool outline = inset == 0;
  // With a pen the outline's centre runs through the box's edge pixels.
  double half = outline ? pen.width / 2.0 : 0;
  Oval fill(left, top, right - inset, bottom - inset, outline ? -0.5 : 0);
  Oval outer(left, top, right, bottom, half - 0.5), inner(left, top, right, bottom, -half - 0.5);
  int64_t reach = static_cast<int64_t>(half) + 1;
  int64_t y0 = ClampRow(t, top - reach), y1 = ClampRow(t, bottom + reach);
  int64_t x0 = ClampColumn(t, left - reach), x1 = ClampColumn(t, right + reach);
  Ink fill_ink(t, brush.colour), pen_ink(t, pen.colour);
  for (int64_t y = y0; y < y1; y++)
    for (int64_t x = x0; x < x1; x++) {
      if (outline && outer.Has(x, y) && !inner.Has(x, y))
        pen_ink.Put(x, y);
      else if (brush.solid && fill.Has(x, y))
        fill_ink.Put(x, y);
    }
}

void DrawPolygon(const DrawTarget& t, const DrawPoint* points, int32_t count, const DrawPen& pen,
                 const DrawBrush& brush) {
  if (count < 1) return;
  if (brush.solid) FillAlternate(Ink(t, brush.colour), points, count);
  Outline(t, points, count, pen);
}
