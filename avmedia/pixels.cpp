/*
 * Follows a script bitmap's reference to its 2D record, resolves the pixel word through the
 * address table, and fills the view only after every lookup has succeeded, so a -1 leaves the
 * caller's view untouched.
 */
#include "pixels.h"

#include "kernel/records2d.h"
#include "platform/handles/address_table.h"
#include "plugin.h"

int ReadBitmapBuffer(Machine* m, BitmapView* view, Value bitmap) {
  if (!ValueIsRef(bitmap)) return -1;
  MachineInterface* k = MediaKernel();
  Value record = k->BlockGetField(m, RefBlock(bitmap), Handle2DRecord);
  if (!ValueIsRef(record)) return -1;
  const auto* words = reinterpret_cast<const int32_t*>(k->BlockData(m, RefBlock(record)));
  auto* pixels = AddressTableGetAs<uint8_t>(static_cast<uint32_t>(words[BitmapPixels]));
  if (pixels == nullptr) return -1;
  view->pixels = pixels;
  view->pitch = words[BitmapPitch];
  view->width = words[BitmapWidth];
  view->height = words[BitmapHeight];
  return 0;
}
