/*
 * Allocates, converts and frees the pixel memory behind a bitmap record, which is in one of two
 * states. At first the record owns heap pixels and, for 8 bits, a heap palette, and its DIB word
 * is 0. After ConvertBitmapToDib the section owns the bits, the pixel word only names them and the
 * palette word is 0; nothing here turns a record back. ReleaseBitmapPixels tells the states apart
 * by the DIB word. The palette functions force the conversion, so pixel pointers taken before them
 * are stale afterwards.
 */
#include "bitmap_record.h"

#include <cstring>
#include <new>

#include "platform/drawing/dib.h"
#include "platform/handles/address_table.h"
#include "plugin.h"

namespace {

constexpr int32_t kPaletteBytes = 1024;

uint8_t* HeapPalette(const int32_t* record) {
  return AddressTableGetAs<uint8_t>(static_cast<uint32_t>(record[BitmapPalette]));
}

// For heap buffers only: the bits of a DIB section must never reach this delete[]. The pointer is
// fetched before its handle is removed, and the word is zeroed so that it cannot be freed twice.
void FreeWord(int32_t* record, int32_t field) {
  auto h = static_cast<uint32_t>(record[field]);
  delete[] AddressTableGetAs<uint8_t>(h);
  AddressTableRemove(h);
  record[field] = 0;
}

// Entry i of a 256-entry table with 4 bytes each, from the planes or the ramp.
void FillEntry(uint8_t* entry, int32_t i, const uint8_t* planes, int red, int green, int blue) {
  // The three colour arguments are byte positions in the entry: 0, 1, 2 for the heap palette and
  // 2, 1, 0 for DIB tables. Without planes entry 5 becomes the grey 5, 5, 5.
  entry[red] = planes ? planes[i] : static_cast<uint8_t>(i);
  entry[green] = planes ? planes[256 + i] : static_cast<uint8_t>(i);
  entry[blue] = planes ? planes[512 + i] : static_cast<uint8_t>(i);
  entry[3] = 0;
}

// Opens a memory context on the record's DIB (made when missing).
class DibContextOn {
 public:
  explicit DibContextOn(int32_t* record) {
    int32_t error = 0;
    ConvertBitmapToDib(record, &error);
    auto dib = static_cast<uint32_t>(record[BitmapDib]);
    // Without a DIB the context stays 0, and the error number is dropped.
    if (dib == 0) return;
    context_ = DibContextCreate();
    DibContextSelect(context_, dib);
  }
  ~DibContextOn() { DibContextDelete(context_); }
  uint32_t get() const { return context_; }

 private:
  uint32_t context_ = 0;
};

}  // namespace

uint8_t* RecordPixels(const int32_t* record) {
  return AddressTableGetAs<uint8_t>(static_cast<uint32_t>(record[BitmapPixels]));
}

PixelView BitmapView(const int32_t* record) {
  return {record[BitmapWidth], record[BitmapHeight], record[BitmapBytesPerPixel], record[BitmapPitch],
          RecordPixels(record)};
}

int32_t AllocBitmapPixels(int32_t* record, const uint8_t* planes) {
  int64_t row = static_cast<int64_t>(record[BitmapBitsPerPixel] / 8) * record[BitmapWidth];
  // Rounds the row up to a multiple of 4: 5 pixels of 24 bits take 15 bytes and get a pitch of 16.
  int64_t pitch = (row + 3) / 4 * 4;
  // The sign is dropped in 64 bits, where even the lowest 32-bit height has a positive
  // counterpart.
  int64_t height = record[BitmapHeight] < 0 ? -static_cast<int64_t>(record[BitmapHeight]) : record[BitmapHeight];
  int64_t bytes = height * pitch;
  record[BitmapPitch] = static_cast<int32_t>(pitch);
  // Zeroed before the first check, so that every failure return leaves a record that names no
  // memory.
  record[BitmapPixels] = 0;
  record[BitmapPalette] = 0;
  record[BitmapDib] = 0;
  record[BitmapReserved7] = 0;
  // Sizes beyond 31 bits fail as a failed allocation.
  if (pitch > INT32_MAX || bytes > INT32_MAX || bytes <= 0) return 0;
  uint8_t* palette = nullptr;
  if (record[BitmapBitsPerPixel] == 8) {
    palette = new (std::nothrow) uint8_t[kPaletteBytes];
    if (palette == nullptr) return 0;
    for (int32_t i = 0; i < 256; i++) FillEntry(palette + 4 * i, i, planes, 0, 1, 2);
  }
  // Cleared, so that freed memory never reaches a script.
  auto* pixels = new (std::nothrow) uint8_t[bytes]();
  uint32_t pixels_handle = pixels == nullptr ? 0 : AddressTableAdd(pixels);
  uint32_t palette_handle = palette == nullptr ? 0 : AddressTableAdd(palette);
  // All or nothing: when one handle or buffer is lacking, the others are given back, and the
  // record has not yet seen any of them.
  if (pixels_handle == 0 || (palette != nullptr && palette_handle == 0)) {
    AddressTableRemove(pixels_handle);
    AddressTableRemove(palette_handle);
    delete[] pixels;
    delete[] palette;
    return 0;
  }
  record[BitmapPixels] = static_cast<int32_t>(pixels_handle);
  record[BitmapPalette] = static_cast<int32_t>(palette_handle);
  return Kernel()->NewUniqueNumber();
}

void ReleaseBitmapPixels(int32_t* record) {
  if (record[BitmapDib] != 0) {
    // The pixel word names the section's bits, which the section owns.
    AddressTableRemove(static_cast<uint32_t>(record[BitmapPixels]));
    DibDelete(static_cast<uint32_t>(record[BitmapDib]));
    record[BitmapDib] = 0;
  } else {
    FreeWord(record, BitmapPixels);
    FreeWord(record, BitmapPalette);
  }
  // In the DIB branch the pixel word still holds the handle removed above.
  record[BitmapPixels] = 0;
  record[BitmapPalette] = 0;
}

// The record changes only once the section and the handle for its bits exist, so a failure leaves
// the heap pixels in use. *error is written for kFailed alone.
DibMove ConvertBitmapToDib(int32_t* record, int32_t* error) {
  if (record[BitmapDib] != 0) return DibMove::kAlready;
  int32_t bits = record[BitmapBitsPerPixel];
  if (bits != 8 && bits != 24) return DibMove::kWrongDepth;
  uint8_t table[kDibColors][4] = {};
  if (bits == 8) {
    // The heap palette is red first and the DIB table blue first, so the heap entry 10, 20, 30
    // goes in as 30, 20, 10.
    const uint8_t* palette = HeapPalette(record);
    for (int32_t i = 0; i < kDibColors; i++) {
      if (palette == nullptr)
        FillEntry(table[i], i, nullptr, 2, 1, 0);
      else
        table[i][2] = palette[4 * i], table[i][1] = palette[4 * i + 1], table[i][0] = palette[4 * i + 2];
    }
  }
  uint32_t dib = DibCreate(record[BitmapWidth], record[BitmapHeight], bits, table);
  DibSection* section = DibGet(dib);
  uint32_t bits_handle = section == nullptr ? 0 : AddressTableAdd(section->bits);
  if (bits_handle == 0) {
    *error = section == nullptr ? DibLastError() : kDibErrorNoMemory;
    DibDelete(dib);
    return DibMove::kFailed;
  }
  const uint8_t* pixels = RecordPixels(record);
  // One memcpy can carry all the rows only when both pitches agree.
  if (pixels != nullptr && section->pitch == record[BitmapPitch])
    std::memcpy(section->bits, pixels, static_cast<size_t>(section->pitch) * section->height);
  // The heap buffers go after the copy and before the new handle is stored; in the other order
  // FreeWord would delete the section's own bits.
  FreeWord(record, BitmapPixels);
  FreeWord(record, BitmapPalette);
  record[BitmapDib] = static_cast<int32_t>(dib);
  record[BitmapPixels] = static_cast<int32_t>(bits_handle);
  return DibMove::kMade;
}

// Null planes give the grey ramp. True only when all the entries were taken.
bool SetDibPalette(int32_t* record, const uint8_t* planes) {
  DibContextOn context(record);
  uint8_t table[kDibColors][4];
  for (int32_t i = 0; i < kDibColors; i++) FillEntry(table[i], i, planes, 2, 1, 0);
  return DibContextSetColors(context.get(), 0, kDibColors, table) == kDibColors;
}

bool GetDibPalette(int32_t* record, uint8_t* planes) {
  DibContextOn context(record);
  uint8_t table[kDibColors][4];
  // The caller's planes stay untouched when the table cannot be read in full.
  if (DibContextGetColors(context.get(), 0, kDibColors, table) != kDibColors) return false;
  for (int32_t i = 0; i < kDibColors; i++) {
    planes[i] = table[i][2];
    planes[256 + i] = table[i][1];
    planes[512 + i] = table[i][0];
  }
  return true;
}
