/*
 * Gives script windows a layered look, real or simulated, and keeps the pictures that the
 * simulation draws on. Setting transparency applies colour key and alpha to the window and stores
 * them packed in its record. Simulating makes the window opaque but leaves the stored words alone,
 * so switching it off can apply them again. On the way, one shared desktop record is refreshed
 * from the screen, and a window that has no snapshot yet gets one, held in its record as an
 * address-table handle. That snapshot lives until FreeWindowSnapshot2D; the desktop pixels live
 * until ReleaseDesktopSnapshot2D.
 */
#include "transparency.h"

#include <algorithm>
#include <new>

#include "bitmap.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "platform/display/layered.h"
#include "platform/display/screen.h"
#include "platform/handles/address_table.h"
#include "platform/messages/window_state.h"
#include "plugin.h"
#include "window_composition.h"

namespace {

// The opaque look of a window whose transparency is simulated.
constexpr int32_t kSimulatedColour = 0xCCCCCC;

// A 24-bit record of the size with cleared pixels; false when they cannot
// be had.
bool MakeRecord(int32_t* record, int32_t width, int32_t height) {
  std::fill(record, record + kBitmapRecordFields, 0);
  record[BitmapWidth] = width;
  record[BitmapHeight] = height;
  record[BitmapBitsPerPixel] = 24;
  record[BitmapBytesPerPixel] = 3;
  // A zero or negative side fails here before any allocation is tried.
  return width > 0 && height > 0 && AllocBitmapPixels(record, nullptr) != 0;
}

// Makes DesktopSnapshot when there is none and copies the screen into it;
// with a window value whose snapshot is 0, makes the window's snapshot.
void PrepareWindowTransparency(Machine* m, Value window) {
  int32_t* desktop = DesktopSnapshot();
  Rect screen = WndDesktopRect();
  // The desktop record is allocated once, at the screen size of that moment, and reused later, so
  // the loops below clip to the smaller of the two sizes.
  if (desktop[BitmapPixels] != 0 || MakeRecord(desktop, screen.width(), screen.height())) {
    Surface copy(0, 0, 0);
    ScreenCopy(&copy);
    PixelView v = BitmapView(desktop);
    for (int32_t y = 0; y < std::min(v.height, copy.height()); y++)
      for (int32_t x = 0; x < std::min(v.width, copy.width()); x++) {
        uint32_t p = copy.At(x, y);
        uint8_t* out = v.at(x, y);
        // Low byte first: 0x112233 is stored as 33, 22, 11.
        out[0] = static_cast<uint8_t>(p), out[1] = static_cast<uint8_t>(p >> 8), out[2] = static_cast<uint8_t>(p >> 16);
      }
  }
  // A nil window only refreshes the desktop copy. An existing snapshot is kept with its first size
  // and position.
  if (window == kNil || RecordWord(m, window, WindowSnapshot) != 0) return;
  auto* snapshot = new (std::nothrow) int32_t[kBitmapRecordFields];
  if (snapshot == nullptr) return;
  uint32_t h = 0;
  // The comma makes the DIB and the table entry only after the record has its pixels; failure of
  // either side of the || reaches the same cleanup.
  if (!MakeRecord(snapshot, RecordWord(m, window, WindowWidth), RecordWord(m, window, WindowHeight)) ||
      (MakeBitmapDib(snapshot), h = AddressTableAdd(snapshot)) == 0) {
    ReleaseBitmapPixels(snapshot);
    delete[] snapshot;
    return;
  }
  // From here the window's record owns the snapshot through its handle.
  SetRecordWord(m, window, WindowSnapshot, static_cast<int32_t>(h));
  SetRecordWord(m, window, WindowSnapshotX, RecordWord(m, window, WindowX));
  SetRecordWord(m, window, WindowSnapshotY, RecordWord(m, window, WindowY));
}

bool ApplyLayered(WndHandle w, int32_t colour, int32_t alpha, int32_t mode) {
  LayeredAttributes a{static_cast<uint32_t>(colour) & 0xFFFFFF, static_cast<uint8_t>(alpha),
                      static_cast<uint32_t>(mode)};
  return WndSetLayeredAttributes(w, a);
}

}  // namespace

// Colour 0x112233 with alpha 0x80 gives 0x80332211.
int32_t LayeredColourWord(int32_t colour, int32_t alpha) {
  uint32_t c = static_cast<uint32_t>(colour);
  return static_cast<int32_t>(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16) |
                              ((static_cast<uint32_t>(alpha) & 0xFF) << 24));
}

// 0x80332211 gives 0x80112233. The shift is done unsigned so that an alpha of 128 or more brings
// no sign bits along.
uint32_t KeyAndAlphaOfWord(int32_t word) {
  // The same swap of bytes 0 and 2 turns the word back.
  return static_cast<uint32_t>(
      LayeredColourWord(word & 0xFFFFFF, static_cast<int32_t>(static_cast<uint32_t>(word) >> 24)));
}

int Native__SETwindowTransparency(Machine* m) {
  NativeArgs a(m, 4);
  if (HandleKind(m, a[0]) != Kind2DWindow) {
    Log2D(LogDebug, "\n_SETwindowTransparency : window is NIL!...\n");
    return a.Answer(kNil);
  }
  int32_t colour = a.Int(1), alpha = a.Int(2) & 0xFF, mode = a.Int(3);
  // A simulated window keeps its look; only the values are kept.
  if ((RecordWord(m, a[0], WindowSimulated) & 0xFF) == 0) {
    WndHandle w = ObjectWindow(m, a[0]);
    // The style comes first because layered attributes are only accepted by a window that has it.
    WndSetExStyle(w, WndExStyle(w) | kExStyleLayered);
    PrepareWindowTransparency(m, a[0]);
    if (!ApplyLayered(w, colour, alpha, mode)) return a.Answer(kNil);
  }
  // Reached only when the attributes were applied or the window is simulated, so after a failure
  // the record still holds the previous values.
  SetRecordWord(m, a[0], WindowLayeredColour, LayeredColourWord(colour, alpha));
  SetRecordWord(m, a[0], WindowLayeredMode, mode);
  return a.Answer(a[0]);
}

int Native__SIMULATEwindowTransparency(Machine* m) {
  NativeArgs a(m, 2);
  if (HandleKind(m, a[0]) != Kind2DWindow) {
    Log2D(LogDebug, "\n_SIMULATEwindowTransparency : window is NIL!...\n");
    return a.Answer(kNil);
  }
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Int(1) != 0) {
    PrepareWindowTransparency(m, a[0]);
    // Alpha 255 in alpha mode is fully opaque.
    ApplyLayered(w, kSimulatedColour, 255, kLayeredAlpha);
    SetRecordWord(m, a[0], WindowSimulated, 1);
  } else {
    // Nil, because leaving the simulation needs no window snapshot.
    PrepareWindowTransparency(m, kNil);
    uint32_t stored = KeyAndAlphaOfWord(RecordWord(m, a[0], WindowLayeredColour));
    ApplyLayered(w, static_cast<int32_t>(stored & 0xFFFFFF), static_cast<int32_t>(stored >> 24),
                 RecordWord(m, a[0], WindowLayeredMode));
    SetRecordWord(m, a[0], WindowSimulated, 0);
  }
  return a.Answer(a[0]);
}

// The pixels go before the record that points to them. The word is cleared even when the handle
// finds nothing, which lets PrepareWindowTransparency make a new snapshot later.
void FreeWindowSnapshot2D(Machine* m, Value window) {
  if (HandleKind(m, window) != Kind2DWindow) return;
  uint32_t h = static_cast<uint32_t>(RecordWord(m, window, WindowSnapshot));
  if (auto* snapshot = AddressTableGetAs<int32_t>(h)) {
    ReleaseBitmapPixels(snapshot);
    AddressTableRemove(h);
    delete[] snapshot;
  }
  SetRecordWord(m, window, WindowSnapshot, 0);
}

void ReleaseDesktopSnapshot2D() {
  int32_t* desktop = DesktopSnapshot();
  ReleaseBitmapPixels(desktop);
  // A pixel field of 0 marks the record as absent, so a later use would allocate it again.
  std::fill(desktop, desktop + kBitmapRecordFields, 0);
}
