/*
 * Turns a scanline stretch of a screen polygon into bitmap pixels, with light and fog applied by
 * table lookup instead of arithmetic per pixel. A lit filler takes its light from the polygon's
 * full edges and its depth from the clipped ends, then tests depth before it shades. Fillers reach
 * their shade block through the polygon, so BuildShadeTables has to run before drawing, and
 * SetFogColor changes what existing block pointers show. The line drawing at the end uses neither
 * depth nor tables.
 */
#include "spans.h"

#include <cmath>
#include <cstring>

namespace {

// Indexed by fog step, light level, channel and colour byte. Channels 0 to 2 are blue, green and
// red; a fourth pads a level to 1024 bytes, the stride the fillers use.
uint8_t g_shade[kFogSteps][kLightLevels][4][256];
int32_t g_lastFogColor = -1;

// 16.16 fractions of a level, by (y & 1) * 2 + (x & 1).
constexpr int32_t kDither[4] = {0, 32768, 49152, 16384};

// For floats that are not negative, integer order equals float order, so Nearer can compare depths
// as integers. The greater value wins, and an equal one leaves the earlier pixel.
int32_t Bits(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i;
}

// The depth test, and the write of the opaque fillers.
inline bool Nearer(const float* depth, float z) { return Bits(z) > Bits(*depth); }

// Light is 16.16 and the dither decides which pixels round up: 31.5 gives level 31 with dithers 0
// and 16384, but 32 with 32768 and 49152. The mask wraps, so 64 becomes 0.
inline int32_t Level(int64_t light, int32_t dither) {
  return static_cast<int32_t>(((light + dither) >> 16) & (kLightLevels - 1));
}

// The light of the first pixel and its step, from the unclipped edges;
// false when the edges start in one column (nothing is drawn).
struct SpanLight {
  int64_t light = 0, step = 0;
};
// With light 20 at column 10 and 30 at column 20, x0 = 12 starts at 22.0 and steps by 1.0, so a
// span cut at the view border keeps its gradient.
bool LightAt(const SoftPolygon* p, int32_t x0, SpanLight* out) {
  int32_t a = TruncSaturated(p->left.x), b = TruncSaturated(p->right.x);
  if (a == b) return false;
  float slope = (p->right.light - p->left.light) * 65536.0f / static_cast<float>(static_cast<int64_t>(b) - a);
  out->light = TruncSaturated(static_cast<float>(static_cast<int64_t>(x0) - a) * slope + p->left.light * 65536.0f);
  out->step = TruncSaturated(slope);
  return true;
}

struct DepthRamp {
  float z, dz;
};
DepthRamp DepthAlong(int32_t x0, int32_t x1, float z0, float z1) {
  int32_t n = x1 - x0;
  return {z0, n == 0 ? 0.0f : (z1 - z0) / static_cast<float>(n)};
}

// kKeyed and kBlend both skip texels equal to the key; kBlend also averages with the pixel behind
// and leaves the depth entry alone.
enum TexMode { kOpaque, kKeyed, kBlend };

// A textured span for a texture of 2^LW x 2^LH texels: perspective-correct
// every 16 pixels, affine between.
template <int LW, int LH, TexMode Mode>
void TexturedSpan(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0, int32_t x1,
                  float z0, float z1, int32_t y) {
  SpanLight l;
  if (!LightAt(p, x0, &l)) return;
  DepthRamp d = DepthAlong(x0, x1, z0, z1);
  const int32_t a = TruncSaturated(p->left.x), b = TruncSaturated(p->right.x);
  const float width = static_cast<float>(static_cast<int64_t>(b) - a);
  const float o = static_cast<float>(static_cast<int64_t>(x0) - a);
  const SoftEdge &le = p->left, &re = p->right;
  // U, V and Q are linear across the screen and can be stepped by addition, which u and v cannot.
  // All three carry the factor width, which cancels in U / Q.
  float U = 256.0f * (width * le.uw + o * (re.uw - le.uw)), dU = 256.0f * (re.uw - le.uw);
  float V = 256.0f * (width * le.vw + o * (re.vw - le.vw)), dV = 256.0f * (re.vw - le.vw);
  float Q = width * le.w + o * (re.w - le.w), dQ = re.w - le.w;
  int64_t u = TruncSaturated(U / Q), v = TruncSaturated(V / Q);
  const uint8_t* texels = p->texels;
  const uint8_t* shade = p->shade;
  const int32_t key = p->colour;
  const int32_t dither = (y & 1) * 2;
  int32_t x = x0;
  auto pixel = [&](int64_t du, int64_t dv) {
    // The low 16 bits of u cover the whole texture whatever its size, and higher bits repeat it: u
    // = 0x8000 gives column 128 of 256, or 16 of 32.
    const auto column = (static_cast<uint32_t>(u) >> (16 - LW)) & ((1u << LW) - 1);
    const auto line = (static_cast<uint32_t>(v) >> (16 - LH)) & ((1u << LH) - 1);
    float* entry = depth + x + depthOffset;
    if (Nearer(entry, d.z)) {
      const uint8_t* t = texels + 3 * ((line << LW) + column);
      if (Mode == kOpaque || (t[0] | t[1] << 8 | t[2] << 16) != key) {
        const uint8_t* s = shade + Level(l.light, kDither[dither + ((x - x0) & 1)]) * 1024;
        uint8_t* px = row + 3 * static_cast<int64_t>(x);
        for (int c = 0; c < 3; c++) {
          uint8_t shaded = s[256 * c + t[2 - c]];
          px[c] = Mode == kBlend ? static_cast<uint8_t>((shaded + px[c]) >> 1) : shaded;
        }
        if (Mode != kBlend) *entry = d.z;
      }
    }
    // Runs for rejected pixels too, or the rest of the span would slip.
    u += du, v += dv, d.z += d.dz, l.light += l.step, x++;
  };
  int32_t remaining = x1 - x0;
  while (remaining >= 16) {
    U += 16 * dU, V += 16 * dV, Q += 16 * dQ;
    // The step aims from the current u to the exact value at the block's end, so what the shift
    // drops is made up in the next block instead of adding up.
    const int64_t du = (TruncSaturated(U / Q) - u) >> 4, dv = (TruncSaturated(V / Q) - v) >> 4;
    for (int i = 0; i < 16; i++) pixel(du, dv);
    remaining -= 16;
  }
  if (remaining > 0) {
    const float m = static_cast<float>(remaining);
    const int64_t du = (TruncSaturated((U + m * dU) / (Q + m * dQ)) - u) / remaining;
    const int64_t dv = (TruncSaturated((V + m * dV) / (Q + m * dQ)) - v) / remaining;
    for (int32_t i = 0; i < remaining; i++) pixel(du, dv);
  }
}

// One straight-line filler per accepted size: log2 width 5 to 10, the
// height half, equal or twice, both 32 to 1024.
template <TexMode Mode>
SpanFiller SizedFiller(int32_t width, int32_t height) {
#define VESK_SIZES(LW)                                                                             \
  {                                                                                                \
    LW > 5 ? TexturedSpan<LW, (LW > 5 ? LW - 1 : LW), Mode> : nullptr, TexturedSpan<LW, LW, Mode>, \
        LW < 10 ? TexturedSpan<LW, (LW < 10 ? LW + 1 : LW), Mode> : nullptr                        \
  }
  static const SpanFiller kTable[6][3] = {VESK_SIZES(5), VESK_SIZES(6), VESK_SIZES(7),
                                          VESK_SIZES(8), VESK_SIZES(9), VESK_SIZES(10)};
#undef VESK_SIZES
  int lw = 0, lh = 0;
  while (lw < 11 && (1 << lw) < width) lw++;
  while (lh < 11 && (1 << lh) < height) lh++;
  if ((1 << lw) != width || (1 << lh) != height || lw < 5 || lw > 10 || lh - lw < -1 || lh - lw > 1) return nullptr;
  return kTable[lw - 5][lh - lw + 1];
}

template <TexMode Mode>
void Textured(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0, int32_t x1, float z0,
              float z1, int32_t y) {
  if (p->texels == nullptr) return;
  if (SpanFiller f = SizedFiller<Mode>(p->texWidth, p->texHeight)) f(row, depth, depthOffset, p, x0, x1, z0, z1, y);
}

// Moves end 0 of a line along it to the border value of its coordinate a.
void ClipEnd(float& a0, float& b0, float a1, float b1, float border) {
  // b0 has to move first, as it needs the old a0. Callers pass ends on opposite sides of the
  // border, so a1 - a0 is not zero.
  b0 += (border - a0) * (b1 - b0) / (a1 - a0);
  a0 = border;
}

// false when both ends lie beyond the border (outside(a) tells).
template <typename Outside>
bool ClipBorder(float& a0, float& b0, float& a1, float& b1, float border, Outside outside) {
  if (outside(a0) && outside(a1)) return false;
  if (outside(a0))
    ClipEnd(a0, b0, a1, b1, border);
  else if (outside(a1))
    ClipEnd(a1, b1, a0, b0, border);
  return true;
}

}  // namespace

int32_t TruncSaturated(float f) {
  // NaN is unequal to itself. The bounds below matter because converting a float outside the range
  // of int32_t is undefined in C++.
  if (!(f == f)) return 0;
  if (f >= 2147483520.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

const uint8_t* ShadeBlock(int step) { return &g_shade[step][0][0][0]; }

int SetFogColor(int32_t colour) {
  if (colour == g_lastFogColor) return 0;
  // Mixes from step 0, not from the previous fog, so repeated changes do not degrade the colours.
  // At step 4 a byte of 100 under fog 200 becomes (12 * 100 + 4 * 200) >> 4 = 125.
  for (int s = 1; s < kFogSteps; s++)
    for (int k = 0; k < kLightLevels; k++)
      for (int c = 0; c < 3; c++) {
        const int32_t f = (colour >> (8 * c)) & 255;
        for (int v = 0; v < 256; v++)
          g_shade[s][k][c][v] = static_cast<uint8_t>((g_shade[0][k][c][v] * (16 - s) + s * f) >> 4);
      }
  g_lastFogColor = colour;
  return 0;
}

int BuildShadeTables() {
  for (int k = 0; k < kLightLevels; k++)
    for (int c = 0; c < 4; c++)
      for (int v = 0; v < 256; v++) {
        // Light is added, not multiplied: level 31 adds 0, level 41 turns 100 into 140, level 63
        // adds 128. A byte of 0 stays 0 at every level.
        int32_t out = v == 0 ? 0 : v + 4 * k - 124;
        g_shade[0][k][c][v] = static_cast<uint8_t>(out < 0 ? 0 : out > 255 ? 255 : out);
      }
  // Forgets the last colour, since the new step 0 has to be fogged again even if white was the
  // last one.
  g_lastFogColor = -1;
  return SetFogColor(0xFFFFFF);
}

void SpanFillFlat(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0, int32_t x1,
                  float z0, float z1, int32_t y) {
  if (p->colour > 0xFFFFFF) return;
  SpanLight l;
  if (!LightAt(p, x0, &l)) return;
  DepthRamp d = DepthAlong(x0, x1, z0, z1);
  const int32_t bytes[3] = {p->colour & 255, (p->colour >> 8) & 255, (p->colour >> 16) & 255};
  const int32_t dither = (y & 1) * 2;
  for (int32_t x = x0; x < x1; x++, d.z += d.dz, l.light += l.step) {
    float* entry = depth + x + depthOffset;
    if (!Nearer(entry, d.z)) continue;
    const uint8_t* s = p->shade + Level(l.light, kDither[dither + (x & 1)]) * 1024;
    uint8_t* px = row + 3 * static_cast<int64_t>(x);
    for (int c = 0; c < 3; c++) px[c] = s[256 * c + bytes[c]];
    *entry = d.z;
  }
}

// Tints what is already in the bitmap: the old byte is the index into the polygon's ramp. Depth is
// tested but not written, so the face does not hide what is drawn later.
void SpanFillRamp(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0, int32_t x1,
                  float z0, float z1, int32_t) {
  DepthRamp d = DepthAlong(x0, x1, z0, z1);
  for (int32_t x = x0; x < x1; x++, d.z += d.dz) {
    if (!Nearer(depth + x + depthOffset, d.z)) continue;
    uint8_t* px = row + 3 * static_cast<int64_t>(x);
    for (int c = 0; c < 3; c++) px[c] = p->shade[256 * c + px[c]];
  }
}

void SpanFillTextured(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0, int32_t x1,
                      float z0, float z1, int32_t y) {
  Textured<kOpaque>(row, depth, depthOffset, p, x0, x1, z0, z1, y);
}

void SpanFillTexturedTranslucentLow(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0,
                                    int32_t x1, float z0, float z1, int32_t y) {
  Textured<kKeyed>(row, depth, depthOffset, p, x0, x1, z0, z1, y);
}

void SpanFillTexturedTranslucentHigh(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0,
                                     int32_t x1, float z0, float z1, int32_t y) {
  Textured<kBlend>(row, depth, depthOffset, p, x0, x1, z0, z1, y);
}

int DrawClippedLine(const BitmapView& view, float x0, float y0, float x1, float y1, int32_t colour) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return 0;
  const float hw = static_cast<float>(view.width / 2);
  x0 += hw, x1 += hw;
  const float right = static_cast<float>(view.width - 1), top = static_cast<float>(view.height - 1);
  if (!ClipBorder(x0, y0, x1, y1, 1.0f, [](float x) { return x < 1.0f; })) return 0;
  if (!ClipBorder(x0, y0, x1, y1, right, [right](float x) { return x > right; })) return 0;
  if (!ClipBorder(y0, x0, y1, x1, 1.0f, [](float y) { return y < 1.0f; })) return 0;
  if (!ClipBorder(y0, x0, y1, x1, top, [top](float y) { return y > top; })) return 0;
  auto put = [&](int32_t x, int32_t y) {
    // Y counts upward: with height 480, y = 1 is row 479 and y = 479 is row 1. y = 0 would fall
    // below the bitmap, which is why clipping starts at 1.
    uint8_t* px = view.pixels + static_cast<int64_t>(view.height - y) * view.pitch + 3 * static_cast<int64_t>(x);
    px[0] = static_cast<uint8_t>(colour), px[1] = static_cast<uint8_t>(colour >> 8),
    px[2] = static_cast<uint8_t>(colour >> 16);
  };
  const bool xMajor = std::abs(TruncSaturated(x1 - x0)) >= std::abs(TruncSaturated(y1 - y0));
  // Walks the major axis a from its smaller end; b follows by the error term.
  const bool forward = xMajor ? x1 > x0 : y1 > y0;
  float sa = xMajor ? x0 : y0, sb = xMajor ? y0 : x0, ea = xMajor ? x1 : y1, eb = xMajor ? y1 : x1;
  if (!forward) std::swap(sa, ea), std::swap(sb, eb);
  int32_t a = TruncSaturated(sa), b = TruncSaturated(sb);
  const int32_t da = TruncSaturated(ea) - a, db = TruncSaturated(eb) - b;
  const int32_t stepB = db < 0 ? -1 : 1;
  // Starting at half of da centres the steps: for da 4 and db 2, b is offset by 0, 0, 1, 1, 2.
  // With da 0 one pixel is still drawn.
  int32_t error = da >> 1;
  for (int32_t i = 0; i <= da; i++, a++) {
    if (xMajor)
      put(a, b);
    else
      put(b, a);
    error += std::abs(db);
    if (error > da) error -= da, b += stepB;
  }
  return 0;
}
