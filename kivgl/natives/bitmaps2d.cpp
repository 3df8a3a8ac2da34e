/*
 * Leads from a script value to a bitmap's memory: a field of the handle block names the record
 * block, and the record's words hold the address-table handles of pixels and palette or the DIB
 * section.
 */
#include "bitmaps2d.h"

#include "conventions.h"
#include "kernel/records2d.h"
#include "platform/drawing/dib.h"
#include "platform/handles/address_table.h"

int32_t Record2D(Machine* m, Value object) {
  if (!ValueIsRef(object)) return -1;
  Value r = KivKernel()->BlockGetField(m, RefBlock(object), Handle2DRecord);
  return ValueIsRef(r) ? RefBlock(r) : -1;
}

int32_t* RecordWords(Machine* m, int32_t record) {
  // Takes the -1 of Record2D as it comes, so callers can chain the two and test once for null.
  return record < 0 ? nullptr : reinterpret_cast<int32_t*>(KivKernel()->BlockData(m, record));
}

bool IsBitmapValue(Machine* m, Value object) {
  return ValueIsRef(object) && KivKernel()->BlockGetField(m, RefBlock(object), Handle2DKind) == IntValue(Kind2DBitmap);
}

Pixels PixelsOf(Machine* m, Value bitmap) {
  Pixels p;
  int32_t* r = RecordWords(m, Record2D(m, bitmap));
  if (r == nullptr) return p;
  p.data = AddressTableGetAs<uint8_t>(static_cast<uint32_t>(r[BitmapPixels]));
  // Sizes are filled in only when there is data, so an empty result has all dimensions 0.
  if (p.data == nullptr) return {};
  p.width = r[BitmapWidth], p.height = r[BitmapHeight], p.pitch = r[BitmapPitch], p.bits = r[BitmapBitsPerPixel];
  return p;
}

bool BitmapColorTable(Machine* m, Value bitmap, uint8_t table[256][3]) {
  const int32_t* r = RecordWords(m, Record2D(m, bitmap));
  if (r == nullptr) return false;
  if (r[BitmapDib] != 0) {
    uint8_t bgr0[256][4];
    uint32_t context = DibContextCreate();
    DibContextSelect(context, static_cast<uint32_t>(r[BitmapDib]));
    int32_t n = DibContextGetColors(context, 0, 256, bgr0);
    DibContextDelete(context);
    if (n != 256) return false;
    // The section's entries are blue first with a fourth byte; swapping bytes 0 and 2 gives red
    // first.
    for (int i = 0; i < 256; i++) table[i][0] = bgr0[i][2], table[i][1] = bgr0[i][1], table[i][2] = bgr0[i][0];
    return true;
  }
  const auto* palette = AddressTableGetAs<uint8_t>(static_cast<uint32_t>(r[BitmapPalette]));
  if (palette == nullptr) return false;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) table[i][c] = palette[4 * i + c];
  return true;
}
