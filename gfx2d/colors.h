// Colour packings of the 2D natives: 0xBBGGRR and 0xRRGGBB integers, 15-bit
// values and palette indices, with the converters between the five formats.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

enum ColorFormat : int32_t {
  ColorIndex8 = 0,  // COLOR_8
  ColorRgb16 = 1,
  ColorRgb24 = 2,
  ColorBgr16 = 3,
  ColorBgr24 = 4,
  kColorFormats = 5,
};

struct ColorBytes {
  int32_t high, middle, low;
};

// Bits 16..23, 8..15 and 0..7.
constexpr ColorBytes SplitColor(int32_t c) { return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}; }
constexpr int32_t PackColor(int32_t a, int32_t b, int32_t c) {
  return ((a & 0xFF) << 16) | ((b & 0xFF) << 8) | (c & 0xFF);
}
constexpr int32_t Pack555(int32_t a, int32_t b, int32_t c) {
  return ((a & 0xFF) / 8) * 1024 + ((b & 0xFF) / 8) * 32 + (c & 0xFF) / 8;
}
// Bits 10..14, 5..9 and 0..4, each times 8.
constexpr ColorBytes Split555(int32_t v) { return {((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8}; }

// A script palette: a tab of 768 integer values r0, g0, b0, r1 ...; fields is
// null for nil.
struct ScriptPalette {
  const Value* fields = nullptr;
  int32_t size = 0;
};

// Why a conversion gave -1 or fell back.
enum class ColorProblem { kNone, kNoPalette, kPaletteSize, kIndexRange, kNoMatch };

// The index of (r, g, b) in the palette: an exact entry, else one agreeing in
// the top five bits of each part, else 0 with kNoMatch; -1 with the palette's
// problem.
int32_t PaletteFindColor(const ScriptPalette& palette, int32_t r, int32_t g, int32_t b, ColorProblem* problem);

// The value converted from one format to another (formats 0..4), or -1 with
// the problem; a format outside 0..4 gives -1.
int32_t ColorConvert(int32_t value, int32_t from, int32_t to, const ScriptPalette& palette, ColorProblem* problem);

// COLORS.pkg.
int Native__color_convert(Machine* m);
