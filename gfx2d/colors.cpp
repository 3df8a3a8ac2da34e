/*
 * Converts a colour value between five formats through a table of functions indexed by source and
 * target format. Formats 1 to 4 differ only in the order of the parts and in having 5 or 8 bits
 * for each, so those conversions are plain bit work; format 0 is an index and needs the script's
 * palette. A failure travels back as -1, with a ColorProblem where the palette or index is at
 * fault. The script native turns the -1 into nil and the problem into a log line.
 */
#include "colors.h"

#include "kernel/log.h"
#include "native_args.h"
#include "packages.h"
#include "plugin.h"
#include "registration.h"

namespace {

using Converter = int32_t (*)(int32_t v, const ScriptPalette& p, ColorProblem* problem);

int32_t ConvIdentity(int32_t v, const ScriptPalette&, ColorProblem*) { return v; }

// Each part comes back as a multiple of 8, so 0x7FFF becomes 0xF8F8F8 and not 0xFFFFFF.
int32_t ConvExpand16(int32_t v, const ScriptPalette&, ColorProblem*) {
  ColorBytes f = Split555(v);
  return PackColor(f.high, f.middle, f.low);
}
int32_t ConvExpandSwap16(int32_t v, const ScriptPalette&, ColorProblem*) {
  ColorBytes f = Split555(v);
  return PackColor(f.low, f.middle, f.high);
}
// Each part loses its low three bits: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08.
int32_t ConvReduce24(int32_t v, const ScriptPalette&, ColorProblem*) {
  ColorBytes b = SplitColor(v);
  return Pack555(b.high, b.middle, b.low);
}
int32_t ConvReduceSwap24(int32_t v, const ScriptPalette&, ColorProblem*) {
  ColorBytes b = SplitColor(v);
  return Pack555(b.low, b.middle, b.high);
}
// The outer five-bit fields change places, the middle one stays, and bits 15 and up are dropped:
// 0x7C00 becomes 0x001F.
int32_t ConvSwap16(int32_t v, const ScriptPalette&, ColorProblem*) {
  return ((v & 31) << 10) | (v & (31 << 5)) | ((v >> 10) & 31);
}
int32_t ConvSwap24(int32_t v, const ScriptPalette&, ColorProblem*) {
  ColorBytes b = SplitColor(v);
  return PackColor(b.low, b.middle, b.high);
}

bool PaletteUsable(const ScriptPalette& p, ColorProblem* problem) {
  if (p.fields == nullptr) {
    *problem = ColorProblem::kNoPalette;
    return false;
  }
  if (p.size != 768) {
    *problem = ColorProblem::kPaletteSize;
    return false;
  }
  return true;
}

// PackColor masks each part to a byte, so a good entry is never negative and -1 can only mean
// failure; EntryThen relies on this.
int32_t PaletteEntryRgb24(int32_t i, const ScriptPalette& p, ColorProblem* problem) {
  if (!PaletteUsable(p, problem)) return -1;
  if (i < 0 || i > 255) {
    *problem = ColorProblem::kIndexRange;
    return -1;
  }
  const Value* e = p.fields + 3 * i;
  return PackColor(ValueInt(e[0]), ValueInt(e[1]), ValueInt(e[2]));
}

int32_t FindRgb24(int32_t v, const ScriptPalette& p, ColorProblem* problem) {
  ColorBytes b = SplitColor(v);
  return PaletteFindColor(p, b.high, b.middle, b.low, problem);
}

// A palette entry, then a packing of it; the entry's -1 is the result.
template <Converter then>
int32_t EntryThen(int32_t i, const ScriptPalette& p, ColorProblem* problem) {
  int32_t c = PaletteEntryRgb24(i, p, problem);
  return c < 0 ? -1 : then(c, p, problem);
}

// A packing into 0xRRGGBB, then the palette look-up.
template <Converter first>
int32_t ThenFind(int32_t v, const ScriptPalette& p, ColorProblem* problem) {
  // A value expanded from 15 bits has its low three bits clear in each part, so it may match only
  // in the coarser second pass of PaletteFindColor.
  return FindRgb24(first(v, p, problem), p, problem);
}

// Rows are the source format and columns the target, both in ColorFormat order. Row 1, column 4 is
// ConvExpandSwap16, which turns 0x7C00 into 0x0000F8.
constexpr Converter kConverters[kColorFormats][kColorFormats] = {
    {ConvIdentity, EntryThen<ConvReduce24>, PaletteEntryRgb24, EntryThen<ConvReduceSwap24>, EntryThen<ConvSwap24>},
    {ThenFind<ConvExpand16>, ConvIdentity, ConvExpand16, ConvSwap16, ConvExpandSwap16},
    {FindRgb24, ConvReduce24, ConvIdentity, ConvReduceSwap24, ConvSwap24},
    {ThenFind<ConvExpandSwap16>, ConvSwap16, ConvExpandSwap16, ConvIdentity, ConvExpand16},
    {ThenFind<ConvSwap24>, ConvReduceSwap24, ConvSwap24, ConvReduce24, ConvIdentity},
};

}  // namespace

// Two full passes let an exact entry win over an earlier near one: for (250, 16, 8), an entry
// (248, 16, 8) at index 3 loses to an exact one at index 9. Within a pass the lowest index wins.
int32_t PaletteFindColor(const ScriptPalette& p, int32_t r, int32_t g, int32_t b, ColorProblem* problem) {
  if (!PaletteUsable(p, problem)) return -1;
  for (int32_t i = 0; i < 256; i++) {
    const Value* e = p.fields + 3 * i;
    if (ValueInt(e[0]) == r && ValueInt(e[1]) == g && ValueInt(e[2]) == b) return i;
  }
  for (int32_t i = 0; i < 256; i++) {
    const Value* e = p.fields + 3 * i;
    if ((ValueInt(e[0]) & 0xF8) == (r & 0xF8) && (ValueInt(e[1]) & 0xF8) == (g & 0xF8) &&
        (ValueInt(e[2]) & 0xF8) == (b & 0xF8))
      return i;
  }
  *problem = ColorProblem::kNoMatch;
  // Not negative, so the native answers index 0 and logs the problem instead of answering nil.
  return 0;
}

int32_t ColorConvert(int32_t value, int32_t from, int32_t to, const ScriptPalette& palette, ColorProblem* problem) {
  *problem = ColorProblem::kNone;
  // Guards the table access. The problem stays kNone here, so the caller sees only the -1.
  if (from < 0 || from >= kColorFormats || to < 0 || to >= kColorFormats) return -1;
  return kConverters[from][to](value, palette, problem);
}

namespace {

void LogColorProblem(ColorProblem problem, int32_t value) {
  switch (problem) {
    case ColorProblem::kNoPalette:
      return Log2D(LogInfo, "\n!! _color_convert : 8 bits conversions need a 256 RGB palette !!\n");
    case ColorProblem::kPaletteSize:
      return Log2D(LogInfo,
                   "\n!! _color_convert : The Palette Array haven't the good size (need a 256 RGB palette <=> 768 "
                   "values)!!\n");
    case ColorProblem::kNoMatch:
      return Log2D(LogInfo,
                   "\n!! _color_convert : couldn't find ant correspondance between the color value and the palette "
                   "given as parameter!!\n");
    case ColorProblem::kIndexRange:
      return Log2D(LogInfo, "\n!! _color_convert : palette index %d outside 0..255 !!\n", value);
    case ColorProblem::kNone: return;
  }
}

}  // namespace

int Native__color_convert(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 4};
  int32_t value = args.Int(0), from = args.Int(1), to = args.Int(2);
  if (args.Nil(0) || args.Nil(1) || args.Nil(2) || from < 0 || from >= kColorFormats || to < 0 || to >= kColorFormats) {
    Log2D(LogInfo, "_color_convert : nil value or format outside 0..4\n");
    return args.Answer(kNil);
  }
  ScriptPalette palette;
  if (!args.Nil(3)) {
    int32_t block = RefBlock(args[3]);
    // Only a pointer is kept, and ColorConvert reads through it before the answer is made. For a
    // nil palette, fields stays null, which stops just the conversions that look into the palette.
    palette = {reinterpret_cast<const Value*>(k->BlockData(m, block)), k->BlockSize(m, block)};
  }
  ColorProblem problem = ColorProblem::kNone;
  int32_t result = ColorConvert(value, from, to, palette, &problem);
  LogColorProblem(problem, value);
  return args.Answer(result < 0 ? kNil : IntValue(result));
}

int RegisterColorsPackage(Machine* m) {
  // Constants carry -1 where a native has its argument count; the 4 must agree with the count
  // given to NativeArgs in Native__color_convert.
  constexpr NativeRecord kRows[] = {
      {"COLOR_8", -1, IntValue(ColorIndex8), "I"},
      {"COLOR_RGB16", -1, IntValue(ColorRgb16), "I"},
      {"COLOR_RGB24", -1, IntValue(ColorRgb24), "I"},
      {"COLOR_BGR16", -1, IntValue(ColorBgr16), "I"},
      {"COLOR_BGR24", -1, IntValue(ColorBgr24), "I"},
      {"_color_convert", 4, Native__color_convert, "fun [I I I tab I] I"},
  };
  return RegisterPackage2D(m, "COLORS.pkg", kRows);
}
