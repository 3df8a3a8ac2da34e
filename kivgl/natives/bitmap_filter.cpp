/*
 * Runs a text of one-letter commands with hexadecimal operands over a bitmap's bytes in place. The
 * runner finds each complete command and applies it to the whole buffer before reading the next,
 * so later commands work on the results of earlier ones.
 */
#include "bitmap_filter.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmaps2d.h"
#include "conventions.h"
#include "engine/texture_effects.h"

namespace {

constexpr uint8_t kMarker[3] = {0, 0, 1};

// The letter and its operand digits: 'C' takes six for the colour and two for the weight, 1 + 6 +
// 2 = 9. 0 means the character starts no command.
size_t CommandLength(char letter) {
  switch (letter) {
    case 'C':
    case 'A': return 9;
    case 'X':
    case 'Y': return 1;
    case 'R': return 5;
    case 'S': return 7;
    default: return 0;
  }
}

// The command at i on one triple (b0, b1, b2).
void Apply(const std::string& s, size_t i, uint8_t* b) {
  // The colour operand RRGGBB: RR goes with b2, BB with b0.
  const int32_t colour[3] = {HexDigitsValue(s, i + 5, 2), HexDigitsValue(s, i + 3, 2), HexDigitsValue(s, i + 1, 2)};
  switch (s[i]) {
    case 'C': {
      const int32_t a = HexDigitsValue(s, i + 7, 2);
      // Weight 00 keeps the byte, while FF stops just short of the colour: from 0 towards 255 it
      // gives (255 * 255) >> 8 = 254.
      for (int c = 0; c < 3; c++) b[c] = static_cast<uint8_t>((b[c] * (256 - a) + colour[c] * a) >> 8);
      return;
    }
    case 'A': {
      // A triple that already equals the marker turns black, so that after the pass the marker
      // stands only on triples that matched the colour.
      if (std::memcmp(b, kMarker, 3) == 0) {
        b[0] = b[1] = b[2] = 0;
        return;
      }
      // The tolerance moves in steps of 8 per channel: digits 40 give (64 >> 3) * 3 = 24 for the
      // summed differences. Below 08 the limit is 0 and nothing matches.
      const int32_t limit = (HexDigitsValue(s, i + 7, 2) >> 3) * 3;
      if (std::abs(b[0] - colour[0]) + std::abs(b[1] - colour[1]) + std::abs(b[2] - colour[2]) < limit)
        std::memcpy(b, kMarker, 3);
      return;
    }
    case 'X': {
      const uint8_t t[3] = {b[1], b[2], b[0]};
      std::memcpy(b, t, 3);
      return;
    }
    case 'Y': {
      const uint8_t t[3] = {b[2], b[0], b[1]};
      std::memcpy(b, t, 3);
      return;
    }
    default: {
      // b0 is read as red: on blue-first bitmaps the hue turns the other way.
      float h, sat, v;
      RgbToHsv(b[0], b[1], b[2], &h, &sat, &v);
      if (s[i] == 'R') {
        // 65536 would be a full turn: digits 8000 add (32768 * 360) >> 16 = 180, cut to a whole
        // number.
        h += static_cast<float>((HexDigitsValue(s, i + 1, 4) * 360) >> 16);
      } else {
        const float target = static_cast<float>(HexDigitsValue(s, i + 1, 4)) / 65536.0f;
        const int32_t e = HexDigitsValue(s, i + 5, 2);
        sat = (static_cast<float>(256 - e) * sat + static_cast<float>(e) * target) / 256.0f;
      }
      HsvToRgb(h, sat, v, b);
    }
  }
}

}  // namespace

int RunBitmapFilter(const char* text, size_t length, uint8_t* pixels, size_t byteCount) {
  const std::string s(text, length);
  int keyed = 0;
  for (size_t pos = 0; pos < s.size();) {
    const size_t n = CommandLength(s[pos]);
    if (n == 0 || s.size() - pos < n) {
      pos++;
      continue;
    }
    if (s[pos] == 'A') keyed = 1;
    // Without pixels the text is still read, so the result reports an 'A' all the same.
    for (size_t at = 0; pixels != nullptr && at + 3 <= byteCount; at += 3) Apply(s, pos, pixels + at);
    pos += n;
  }
  return keyed;
}

int Native_M3filter(Machine* m) {
  Args args{m, 2};
  if (args.Nil(0)) return args.Answer(kNil);
  if (!IsBitmapValue(m, args[0])) return args.Answer(kNil);
  if (args.Nil(1)) return args.Answer(args[0]);
  const Pixels p = PixelsOf(m, args[0]);
  // The whole bitmap: every row, padding bytes included.
  const size_t bytes = p.data == nullptr ? 0 : static_cast<size_t>(p.pitch) * static_cast<size_t>(p.height);
  const char* text = KivKernel()->StringData(m, RefBlock(args[1]));
  RunBitmapFilter(text, std::strlen(text), p.data, bytes);
  return args.Answer(args[0]);
}
