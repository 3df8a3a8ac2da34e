// bitmap.pkg's palette rows, which work on the bitmap's DIB colour table.
#include "bitmap.h"
#include "palette.h"
#include "plugin.h"

namespace {

// Three values for each of the 256 entries; both natives that take a palette refuse another
// length.
constexpr int32_t kPaletteValues = 768;

// The script palette's size, or -1 for nil.
int32_t PaletteSize(Machine* m, Value palette) {
  // The -1 of a nil palette differs from 768, so one size test turns away nil and wrong lengths
  // alike.
  return palette == kNil ? -1 : Kernel()->BlockSize(m, RefBlock(palette));
}

// Planes of the script palette: entry i takes values 3i, 3i + 1, 3i + 2,
// each modulo 256.
void PlanesOf(Machine* m, Value palette, uint8_t* planes) {
  // Entry 2 takes values 6, 7 and 8 and lands in planes[2], planes[258] and planes[514]; a value
  // of 300 is kept as 44. Callers check for 768 values first.
  for (int32_t i = 0; i < 256; i++)
    for (int32_t c = 0; c < 3; c++)
      planes[256 * c + i] = static_cast<uint8_t>(ValueInt(Kernel()->BlockGetField(m, RefBlock(palette), 3 * i + c)));
}

}  // namespace

int Native__GETbitmapPalette(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 1};
  if (args.Nil(0)) return args.Answer(kNil);
  int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "GETbitmapPalette : ")) return args.Answer(kNil);
  PalettePlanes planes{};
  ReadBitmapPalette(record, planes);
  int32_t tab = k->BlockAlloc(m, kPaletteValues, kTuple);
  if (tab < 0) return ErrMemory;
  for (int32_t i = 0; i < 256; i++)
    for (int32_t c = 0; c < 3; c++) k->BlockSetField(m, tab, 3 * i + c, IntValue(planes[256 * c + i]));
  return args.Answer(RefValue(tab));
}

int Native__SETbitmapPalette(Machine* m) {
  NativeArgs args{m, 2};
  if (args.Nil(0)) return args.Answer(kNil);
  if (args.Nil(1)) return args.Answer(args[0]);
  if (PaletteSize(m, args[1]) != kPaletteValues) {
    Log2D(LogInfo, "The Palette Array haven't the good size\n");
    return args.Answer(args[0]);
  }
  int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "SETbitmapPalette : ")) return args.Answer(kNil);
  PalettePlanes planes;
  PlanesOf(m, args[1], planes);
  // The colour table belongs to the DIB, so the DIB has to exist before SetDibPalette writes to
  // it.
  MakeBitmapDib(record);
  SetDibPalette(record, planes);
  return args.Answer(args[0]);
}

int Native__AFFbitmapPalette(Machine* m) {
  NativeArgs args{m, 2};
  if (args.Nil(0)) return args.Answer(kNil);
  int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "AffBitmapPalette : ")) return args.Answer(kNil);
  if (args.Nil(1)) return args.Answer(args[0]);
  if (int32_t size = PaletteSize(m, args[1]); size != kPaletteValues) {
    Log2D(LogInfo, "The Palette Array haven't the good size == %d\n", size);
    return args.Answer(args[0]);
  }
  PalettePlanes old_planes{}, new_planes;
  // The remap needs both palettes, so the old one is read before SetDibPalette overwrites it.
  ReadBitmapPalette(record, old_planes);
  PlanesOf(m, args[1], new_planes);
  SetDibPalette(record, new_planes);
  uint8_t table[256];
  // If old entry 5 is pure red and the first pure red of the new palette is entry 9, table[5] is 9
  // and each pixel of value 5 becomes 9.
  BuildPaletteRemap(new_planes, old_planes, table);
  PixelView view = BitmapView(record);
  // Pixels hold palette indices only at one byte each; at other depths they are left as they are.
  if (view.pixels == nullptr || view.bytes_per_pixel != 1) return args.Answer(args[0]);
  for (int32_t y = 0; y < view.height; y++)
    for (uint8_t *p = view.at(0, y), *end = p + view.width; p < end; p++) *p = table[*p];
  return args.Answer(args[0]);
}
