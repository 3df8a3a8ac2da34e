// The one-letter commands of a texture's name prefix, applied while the
// decoded pixels become the upload pixels.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "texture_effects.h"

#include "texture.h"

int32_t HexDigitsValue(const std::string& s, size_t at, size_t count) {
  int32_t v = 0;
  for (size_t i = 0; i < count; i++) {
    const char c = s[at + i];
    const int32_t d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : 0;
    v = v * 16 + d;
  }
  return v;
}

// The largest channel picks a 120-degree part of the circle, and the difference of the other two
// the place in it. The early returns for black and for greys keep the divisions by mx and d away
// from zero.
void RgbToHsv(uint8_t r, uint8_t g, uint8_t b, float* h, float* s, float* v) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  *h = *s = 0;
  *v = mx / 255.0f;
  if (mx == 0) return;
  *s = (mx - mn) / mx;
  if (*s == 0) return;
  const float d = mx - mn;
  *h = r == mx ? (g - b) / d : g == mx ? 2 + (b - r) / d : 4 + (r - g) / d;
  *h *= 60;
  // Red with more blue than green comes out negative: (255, 0, 128) gives about -30, stored as
  // 330.
  if (*h < 0) *h += 360;
}

void HsvToRgb(float h, float s, float v, uint8_t* out) {
  const float V = v * 255;
  if (s == 0) {
    out[0] = out[1] = out[2] = static_cast<uint8_t>(V);
    return;
  }
  while (h < 0) h += 360;
  while (h >= 360) h -= 360;
  // Sector and position within it: (90, 1, 1) gives i = 1 and f = 0.5, so the row {q, V, p} yields
  // 127, 255, 0.
  const int i = static_cast<int>(std::floor(h / 60));
  const float f = h / 60 - i, p = V * (1 - s), q = V * (1 - s * f), t = V * (1 - s * (1 - f));
  const float rows[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
  for (int c = 0; c < 3; c++) out[c] = static_cast<uint8_t>(rows[i % 6][c]);
}

namespace {

struct Rgb {
  int32_t r, g, b;
};

// Pixels near the key become transparent: black in OpenGL, the key in software.
void Key(Texture* t, Rgb key, int32_t tolerance) {
  const size_t n = static_cast<size_t>(t->width) * t->height;
  uint8_t* p = t->uploadPixels.get();
  for (size_t i = 0; i < n; i++, p += 4) {
    // The three differences are summed and compared strictly: tolerance 10 takes sums up to 29,
    // and tolerance 0 takes nothing, not even the key itself.
    if (std::abs(p[0] - key.r) + std::abs(p[1] - key.g) + std::abs(p[2] - key.b) >= 3 * tolerance) continue;
    if (t->isGl) {
      p[0] = p[1] = p[2] = p[3] = 0;
    } else {
      p[0] = static_cast<uint8_t>(key.r), p[1] = static_cast<uint8_t>(key.g), p[2] = static_cast<uint8_t>(key.b);
    }
  }
}

// Applies the command at i and returns its length (1 for an unknown letter
// or one without enough characters left).
size_t Command(Texture* t, const std::string& s, size_t i, bool keyed) {
  // Lengths count the letter and its digits: C and A carry six colour digits and two more, R four,
  // S four and two.
  static constexpr struct {
    char letter;
    size_t length;
  } kCommands[] = {{'C', 9}, {'A', 9}, {'X', 1}, {'Y', 1}, {'R', 5}, {'S', 7}};
  size_t length = 0;
  for (const auto& c : kCommands)
    if (c.letter == s[i]) length = c.length;
  if (length == 0 || s.size() - i < length) return 1;
  const char letter = s[i];
  // Colours are written blue first.
  const Rgb colour{HexDigitsValue(s, i + 5, 2), HexDigitsValue(s, i + 3, 2), HexDigitsValue(s, i + 1, 2)};
  if (letter == 'A') {
    // In a keyed pass the stored key stands: the command is only stepped over, and Apply keys the
    // pixels after the colour commands have run.
    if (keyed) return length;
    const int32_t k = HexDigitsValue(s, i + 7, 2);
    t->keyColor[0] = static_cast<uint8_t>(colour.r), t->keyColor[1] = static_cast<uint8_t>(colour.g);
    t->keyColor[2] = static_cast<uint8_t>(colour.b);
    t->keyTolerance = static_cast<uint8_t>(k);
    t->hasAlpha = 1;
    Key(t, colour, k);
    return length;
  }
  const size_t n = static_cast<size_t>(t->width) * t->height;
  uint8_t* p = t->uploadPixels.get();
  for (size_t j = 0; j < n; j++, p += 4) {
    const uint8_t r = p[0], g = p[1], b = p[2];
    switch (letter) {
      case 'C': {
        const int32_t k = HexDigitsValue(s, i + 7, 2);
        // k is a weight out of 256: with k = 128, r = 200 and colour.r = 100 the result is 100 +
        // 50 = 150. Each part is rounded down by itself, and the sum stays within a byte.
        p[0] = static_cast<uint8_t>((r * (256 - k) >> 8) + (colour.r * k >> 8));
        p[1] = static_cast<uint8_t>((g * (256 - k) >> 8) + (colour.g * k >> 8));
        p[2] = static_cast<uint8_t>((b * (256 - k) >> 8) + (colour.b * k >> 8));
        break;
      }
      case 'X': p[0] = g, p[1] = b, p[2] = r; break;
      case 'Y': p[0] = b, p[1] = r, p[2] = g; break;
      default: {
        float h, sat, v;
        RgbToHsv(r, g, b, &h, &sat, &v);
        if (letter == 'R') {
          // The four digits are a fraction of a full turn, cut to whole degrees: 4000 is 16384 *
          // 360 >> 16 = 90. HsvToRgb wraps a sum past 360.
          h += static_cast<float>((HexDigitsValue(s, i + 1, 4) * 360) >> 16);
        } else {
          const float target = HexDigitsValue(s, i + 1, 4) / 65536.0f;
          const int32_t d = HexDigitsValue(s, i + 5, 2);
          sat = ((256 - d) * sat + target * d) / 256;
        }
        HsvToRgb(h, sat, v, p);
      }
    }
  }
  return length;
}

// The unkeyed pass takes the key from the name's A command; the other two use the key already in
// the texture, and kKeyOnly leaves the name unread.
enum class Pass { kCommands, kCommandsKeyed, kKeyOnly };

bool Apply(Texture* t, Pass pass) {
  const bool keyed = pass != Pass::kCommands;
  if (!t->decodedPixels) return false;
  const size_t bytes = static_cast<size_t>(t->width) * t->height * 4;
  // A fresh buffer: one left from an image of another size would overflow.
  t->uploadPixels.reset(new (std::nothrow) uint8_t[bytes]);
  if (!t->uploadPixels) return false;
  std::memcpy(t->uploadPixels.get(), t->decodedPixels.get(), bytes);
  if (!keyed) t->hasAlpha = 0;
  const std::string& name = t->name;
  if (pass != Pass::kKeyOnly && !name.empty() && name[0] == '%') {
    for (size_t i = 1; i < name.size() && name[i] != '%';) i += Command(t, name, i, keyed);
  }
  if (keyed && t->hasAlpha) Key(t, Rgb{t->keyColor[0], t->keyColor[1], t->keyColor[2]}, t->keyTolerance);
  // The decoded pixels are used up: a second call returns false until the image is decoded again.
  t->decodedPixels.reset();
  t->needsReload = 0;
  return true;
}

}  // namespace

bool TextureApplyEffects(Texture* t) { return Apply(t, Pass::kCommands); }

bool TextureApplyEffectsKeyed(Texture* t) { return Apply(t, Pass::kCommandsKeyed); }

bool TextureApplyKey(Texture* t) { return Apply(t, Pass::kKeyOnly); }
