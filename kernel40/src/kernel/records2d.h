// Layouts of the 2D plug-in's script values and bitmap records. The kernel's
// collector, the 2D plug-in and the 3D and media plug-ins all read these
// words directly, so their order and width are fixed.
#pragma once

#include <cstdint>

// The script value of every 2D object: a traced 4-field tuple.
enum HandleBlock2DField : int32_t {
  Handle2DKind = 0,    // HandleKind2D code, as an integer value
  Handle2DParent = 1,  // parent object value or nil (the integer 0 for trees,
                       // list tabs, headers and bitmap lists)
  Handle2DRecord = 2,  // reference to the object's raw record
  Handle2DSource = 3,  // nil, or the source: a loaded bitmap's file name, a
                       // bitmap button's or picture item's bitmap
  kHandleBlock2DFields = 4,
};

// Codes 13 and 15 are not used.
enum HandleKind2D : int32_t {
  Kind2DWindow = 1,
  Kind2DStaticText = 2,
  Kind2DEditLine = 3,
  Kind2DEditText = 4,
  Kind2DPushButton = 5,
  Kind2DMenu = 6,
  Kind2DCheckBox = 7,
  Kind2DComboBox = 8,
  Kind2DFont = 9,
  Kind2DRichText = 10,
  Kind2DBitmap = 11,
  Kind2DBitmapButton = 12,
  Kind2DListBox = 14,
  Kind2DCursor = 16,
  Kind2DTree = 17,
  Kind2DBitmapList = 18,
  Kind2DListTab = 19,
  Kind2DHeader = 20,
};

// A raw block of 14 words. Pixel, palette and DIB words hold handles of the
// process address table, never truncated pointers; a record whose pixel word
// is 0 belongs to a destroyed bitmap.
enum BitmapRecordField : int32_t {
  BitmapReserved0 = 0,
  BitmapReserved1 = 1,
  BitmapWidth = 2,
  BitmapHeight = 3,
  BitmapBitsPerPixel = 4,   // 24 or 8
  BitmapBytesPerPixel = 5,  // 3 or 1
  BitmapPitch = 6,          // bytes per row, a multiple of 4
  BitmapReserved7 = 7,
  BitmapReserved8 = 8,
  BitmapPaletteSize = 9,  // written by the BMP reader
  BitmapId = 10,          // unique number: the handle of the bitmap's object
  BitmapPixels = 11,      // top row first; 24-bit pixels blue, green, red
  BitmapPalette = 12,     // 256 entries red, green, blue, 0; 0 once a DIB exists
  BitmapDib = 13,
  kBitmapRecordFields = 14,
};

// The object type of bitmaps; the collector destroys unreachable ones.
inline constexpr char kBitmapObjectTypeName[] = "OBJTYPBITMAP";

// The raw block of 19 words behind every ObjWin. Words 0 to 5 mean the same
// in the records of the controls whose window handle is in word 5.
enum WindowRecordField : int32_t {
  WindowX = 0,  // 0x80000000: the system's default position
  WindowY = 1,
  WindowWidth = 2,  // of the client area asked for
  WindowHeight = 3,
  WindowFlags = 4,  // WN_ flags, plus kSwallowMouseFlag
  WindowHandle = 5,
  WindowMinTrackWidth = 6,
  WindowMinTrackHeight = 7,
  WindowMaxTrackWidth = 8,
  WindowMaxTrackHeight = 9,
  WindowScrollChild = 10,  // inner window of a scroll window, else 0
  WindowCursor = 11,       // 0: the default cursor
  WindowSimulated = 12,    // low byte 1 while transparency is simulated
  WindowSnapshot = 13,     // address-table handle of the snapshot bitmap record, 0 none
  WindowReserved14 = 14,
  WindowSnapshotX = 15,
  WindowSnapshotY = 16,
  WindowLayeredColour = 17,  // bytes: key bits 16-23, 8-15, 0-7, then alpha
  WindowLayeredMode = 18,
  kWindowRecordFields = 19,
};

inline constexpr int32_t kWindowDefaultPosition = static_cast<int32_t>(0x80000000u);
// In a window's flag word: swallow mouse input, take the focus when shown.
inline constexpr int32_t kSwallowMouseFlag = 0x200;
