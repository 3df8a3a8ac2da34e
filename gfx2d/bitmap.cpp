/*
 * Gives scripts their bitmap natives: making, loading, destroying, measuring, filling and reading
 * or writing pixels, and the table that registers these and the drawing natives as bitmap.pkg. A
 * new bitmap is a handle block pushed on the VM stack, whose record is filled in, given pixels and
 * then turned into a VM object under the record's id. The natives that touch pixels test for nil,
 * fetch the record, test for destroyed pixels and work through a PixelView. Record pointers do not
 * outlive a VM allocation, nor views a DIB conversion, so both are taken late or fetched again.
 */
#include "bitmap.h"

#include <cstring>
#include <iterator>

#include "bitmap_copy.h"
#include "bmp_file.h"
#include "bmp_natives.h"
#include "colors.h"
#include "drawing_natives.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "object_types.h"
#include "pack_paths.h"
#include "packages.h"
#include "palette.h"
#include "pixel_ops.h"
#include "plugin.h"
#include "program_icons.h"
#include "registration.h"
#include "text_natives.h"

// Two hops lead from the value to the record: the value's handle block holds a reference to a
// second block, and that block's data is the array of int32 fields. The result points straight
// into VM memory, so code that allocates on the VM afterwards must call this again, as
// CreateBitmapObject does.
int32_t* BitmapRecordOf(Machine* m, Value bitmap) {
  MachineInterface* k = Kernel();
  Value record = k->BlockGetField(m, RefBlock(bitmap), Handle2DRecord);
  return reinterpret_cast<int32_t*>(k->BlockData(m, RefBlock(record)));
}

// A script can still hold a value whose pixels were freed by _DSbitmap, so a zero pixel field
// marks a dead bitmap. The natives here answer nil on true, before they build a PixelView over
// pixels that are gone.
bool BitmapDestroyed(const int32_t* record, const char* what) {
  if (record[BitmapPixels] != 0) return false;
  Log2D(LogTrace, "%sBitmap already destroyed %x\n", what, record[BitmapId]);
  return true;
}

// Neither failure reaches the caller: a wrong depth or a Win32 error is only logged, and the
// record is then used as it is. A bitmap that already has its DIB passes silently.
void MakeBitmapDib(int32_t* record) {
  int32_t error = 0;
  switch (ConvertBitmapToDib(record, &error)) {
    case DibMove::kWrongDepth:
      Log2D(LogInfo, "BITMAP %d DIBSection : wrong BPP %d", record[BitmapId], record[BitmapBitsPerPixel]);
      break;
    case DibMove::kFailed: Log2D(LogInfo, "BITMAP %d DIBSection ERROR WIN32 Num %d", record[BitmapId], error); break;
    case DibMove::kMade:
    case DibMove::kAlready: break;
  }
}

// The conversion comes first because the palette is read out of the DIB. It can change the record
// even when the caller only wants to read a colour, which is why the record is not const and why
// callers take their PixelView afterwards.
void ReadBitmapPalette(int32_t* record, uint8_t* planes) {
  MakeBitmapDib(record);
  GetDibPalette(record, planes);
}

namespace {

// Stack [channel, value]: the bitmap's object, or nil with its pixels freed
// when it cannot be made.
int CreateBitmapObject(Machine* m) {
  MachineInterface* k = Kernel();
  int32_t* record = BitmapRecordOf(m, k->StackPeek(m, 0));
  int32_t id = record[BitmapId];
  // The record's id becomes the object's handle; _DSbitmap later hands the same id to
  // ObjectDestroyByHandle.
  int rc = k->ObjectCreate(m, ObjectTypeNumber(TypeBitmap2D), id, 0, 0);
  if (rc != 0) {
    // Without an object no destructor will run for this bitmap, so its pixels are freed here. The
    // record is looked up again because ObjectCreate may have allocated and moved it.
    ReleaseBitmapPixels(BitmapRecordOf(m, k->StackPeek(m, 0)));
    // Raising the top by one drops an entry. The slot left is overwritten with nil, so [channel,
    // value] ends as [nil] while the error code still goes back.
    k->StackSetTop(m, k->StackGetTop(m) + 1);
    k->StackPoke(m, 0, kNil);
  }
  return rc;
}

}  // namespace

// Each step cleans up after itself on failure: a bad size answers nil, a handle block that cannot
// be pushed gives ErrMemory, and missing pixels drop the block and answer nil. The VM object is
// made last, once the pixels are in place.
int NewBitmapObject(Machine* m, int32_t bits) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 3};
  Value width = args[1], height = args[2];
  // Sides start at 1: 0, negative numbers and nil all stop here, before anything is pushed.
  if (width == kNil || height == kNil || ValueInt(width) < 1 || ValueInt(height) < 1) {
    Log2D(LogInfo, "Creation of graphical Buffer impossible.\n");
    Log2D(LogInfo, "W=%d H=%d\n", ValueInt(width), ValueInt(height));  // nil reads -1
    return args.Answer(kNil);
  }
  if (PushHandleBlock(m, Kind2DBitmap, kBitmapRecordFields) != 0) return ErrMemory;
  int32_t* record = BitmapRecordOf(m, k->StackPeek(m, 0));
  // Size and depth go in first, since AllocBitmapPixels gets nothing but the record to work out
  // how much to allocate.
  record[BitmapWidth] = ValueInt(width);
  record[BitmapHeight] = ValueInt(height);
  record[BitmapBitsPerPixel] = bits;
  // 24 bits give 3 bytes and 8 bits give 1; the pixel code tells the two kinds apart by this
  // field.
  record[BitmapBytesPerPixel] = bits / 8;
  record[BitmapId] = AllocBitmapPixels(record, nullptr);
  // The pixel field, not the returned id, tells whether the allocation worked.
  if (record[BitmapPixels] == 0) {
    Log2D(LogInfo, "Creation of graphical Buffer failed.\n");
    Log2D(LogInfo, "W=%d H=%d\n", record[BitmapWidth], record[BitmapHeight]);
    // Takes the handle block off again so that the three arguments are on top when Answer replaces
    // them.
    k->StackSetTop(m, k->StackGetTop(m) + 1);
    return args.Answer(kNil);
  }
  // [channel, width, height, value] becomes [channel, value].
  k->StackPoke(m, 2, k->StackPeek(m, 0));
  // Index 0 is the top of the stack, so the value was written over the width; dropping two entries
  // removes its old copy and the height.
  k->StackSetTop(m, k->StackGetTop(m) + 2);
  return CreateBitmapObject(m);
}

// The depth is worked back from the bytes per pixel, so 3 gives 24 and 1 gives 8. The view borrows
// the record's pixels and must not be kept past a release or a DIB conversion.
ImageView ImageViewOf(const int32_t* record) {
  PixelView v = BitmapView(record);
  return {v.width, v.height, v.bytes_per_pixel * 8, v.pitch, v.pixels};
}

void LogImageNotes(const ImageNotes& notes) {
  for (const ImageNote& note : notes) Log2D(note.level, "%s", note.text.c_str());
}

// Copies the decoded picture into pixels of the record's own, so the caller's image can go as soon
// as this returns.
int PushImageObject(Machine* m, const ImageBuffer& image, const char* failure) {
  MachineInterface* k = Kernel();
  if (PushHandleBlock(m, Kind2DBitmap, kBitmapRecordFields) != 0) return ErrMemory;
  // Counted after the push, so args[0] is the channel, args[1] the path and args[2] the new handle
  // block.
  NativeArgs args{m, 3};
  // LogBitmapSource prints this path later and takes a nil here to mean that the bitmap came from
  // _CRbitmap.
  k->BlockSetField(m, RefBlock(args[2]), Handle2DSource, args[1]);
  int32_t* record = BitmapRecordOf(m, args[2]);
  record[BitmapWidth] = image.width;
  record[BitmapHeight] = image.height;
  record[BitmapBitsPerPixel] = image.bits;
  record[BitmapBytesPerPixel] = image.bits / 8;
  record[BitmapPaletteSize] = image.bits == 8 ? 256 : 0;
  // A picture without planes passes null rather than a pointer into an empty buffer.
  record[BitmapId] = AllocBitmapPixels(record, image.planes.empty() ? nullptr : image.planes.data());
  uint8_t* pixels = RecordPixels(record);
  // The copy below is a single memcpy of rows with their padding, so both sides must have the same
  // pitch. With 16 bytes per row in the image and 20 in the record, the second row would land 4
  // bytes early, the third 8; a mismatch is therefore handled like missing pixels.
  if (pixels == nullptr || record[BitmapPitch] != image.pitch) {
    // No object exists yet whose destructor could free these pixels, so they are released by hand
    // before the nil answer.
    ReleaseBitmapPixels(record);
    Log2D(LogInfo, "%s", failure);
    return args.Answer(kNil);
  }
  memcpy(pixels, image.pixels.data(), image.pixels.size());
  // [channel, path, value] becomes [channel, value].
  k->StackPoke(m, 1, args[2]);
  // The value replaced the path one below the top, so dropping a single entry is enough here.
  k->StackSetTop(m, k->StackGetTop(m) + 1);
  return CreateBitmapObject(m);
}

// A nil channel is logged and a nil path is not, but both answer nil. The picture is first decoded
// into a local ImageBuffer, so a file that cannot be read leaves no handle block behind on the
// stack.
int LoadBitmapObject(Machine* m, int32_t bits) {
  NativeArgs args{m, 2};
  if (args.Nil(0)) {
    Log2D(LogDebug, "_LDbitmap generic : Channel NIL\n");
    return args.Answer(kNil);
  }
  if (args.Nil(1)) return args.Answer(kNil);
  char path[kPathTextSize];
  StringText(m, args[1], path, sizeof path);
  ImageBuffer image;
  ImageNotes notes;
  bool read = false;
  // read stays false when the file cannot be opened, so a missing file and an unreadable one end
  // in the same failure line.
  if (FILE* file = OpenPackPath(path)) {
    read = ReadBmpFile(file, path, bits, &image, &notes);
    fclose(file);
  }
  // The reader's notes come out before the result is looked at, so they appear for successful
  // loads too.
  LogImageNotes(notes);
  if (!read) {
    Log2D(LogInfo, "_load_bitmap failed\n");
    return args.Answer(kNil);
  }
  return PushImageObject(m, image, "_load_bitmap failed\n");
}

// The handle is not needed, as the record is reached through the value; a value that is not a
// reference has no record to free.
int ReleaseBitmapObject(Machine* m, int32_t, Value value) {
  if (ValueIsRef(value)) ReleaseBitmapPixels(BitmapRecordOf(m, value));
  return 0;
}

int Native__CRbitmap(Machine* m) { return NewBitmapObject(m, 24); }
int Native__CRbitmap8(Machine* m) { return NewBitmapObject(m, 8); }
int Native__LDbitmap(Machine* m) { return LoadBitmapObject(m, 24); }
int Native__LDbitmap8(Machine* m) { return LoadBitmapObject(m, 8); }

// Nothing is freed directly here: the kernel destroys the object found by type and id, and the
// destructor ReleaseBitmapObject frees the pixels. nil is accepted, and the answer is 0 either
// way.
int Native__DSbitmap(Machine* m) {
  NativeArgs args{m, 1};
  if (!args.Nil(0)) {
    int32_t id = BitmapRecordOf(m, args[0])[BitmapId];
    Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeBitmap2D), id);
  }
  return args.Answer(IntValue(0));
}

// Answers [width height], or [nil nil] for a nil bitmap, so barring a memory error a script gets a
// pair to take apart. There is no destroyed test, since the size comes from the record and not
// from the pixels.
int Native__GETbitmapSize(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 1};
  Value width = kNil, height = kNil;
  if (args.Nil(0)) {
    Log2D(LogInfo, "GetBitmapWSize : Bitmap object is NIL\n");
  } else {
    const int32_t* record = BitmapRecordOf(m, args[0]);
    width = IntValue(record[BitmapWidth]);
    height = IntValue(record[BitmapHeight]);
  }
  // The item count goes on top of the items for StackMakeTuple. Both numbers were read before
  // these pushes, which may allocate and leave the record pointer stale.
  if (k->StackPush(m, width) != 0 || k->StackPush(m, height) != 0 || k->StackPush(m, IntValue(2)) != 0 ||
      k->StackMakeTuple(m) != 0)
    return ErrMemory;
  // The finished tuple is pulled off so that the argument is on top again for Answer.
  return args.Answer(k->StackPull(m));
}

// Answers the bitmap itself even when the conversion failed; the log line from MakeBitmapDib is
// the only sign of that.
int Native__DIBbitmap(Machine* m) {
  NativeArgs args{m, 1};
  if (args.Nil(0)) {
    Log2D(LogInfo, "_DIBbitmap : Buffer object is NIL\n");
    return args.Answer(kNil);
  }
  int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "_DIBbitmap : ")) return args.Answer(kNil);
  MakeBitmapDib(record);
  return args.Answer(args[0]);
}

int Native__FILLbitmap(Machine* m) {
  NativeArgs args{m, 2};
  if (args.Nil(0)) {
    Log2D(LogInfo, "_FILLbitmap : Buffer object is NIL\n");
    return args.Answer(kNil);
  }
  const int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "FILLbitmap : ")) return args.Answer(kNil);
  PixelView view = BitmapView(record);
  int32_t color = args.Int(1);
  if (view.bytes_per_pixel == 1) {
    // One memset covers the whole block, padding included, because each byte is one palette index.
    // Only the low byte of the colour counts: 0x1FF fills with 0xFF.
    std::memset(view.pixels, color & 0xFF, static_cast<size_t>(view.pitch) * view.height);
  } else {
    // Three-byte pixels go row by row, since the pitch can be larger than width * 3 and the next
    // row must be found through it.
    for (int32_t y = 0; y < view.height; y++) {
      uint8_t* p = view.at(0, y);
      for (int32_t x = 0; x < view.width; x++, p += 3) StoreBgr(p, color);
    }
  }
  return args.Answer(args[0]);
}

// The string is the raw pixel block with its row padding and holds no width, height or palette. A
// pitch of 16 and a height of 10 make 160 bytes.
int Native__GETbitmap(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 1};
  if (args.Nil(0)) return args.Answer(kNil);
  const int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "GETnitmap : ")) return args.Answer(kNil);
  PixelView view = BitmapView(record);
  int32_t bytes = view.pitch * view.height;
  if (k->StackPushBuffer(m, view.pixels, bytes) != 0) {
    Log2D(LogInfo, "Not enough memory to store the bitmap of size %d", bytes);
    return ErrMemory;
  }
  return args.Answer(k->StackPull(m));
}

// Counterpart of _GETbitmap: the string must have exactly pitch * height bytes, padding included.
// With another length the mismatch is logged, the pixels stay untouched and the bitmap is still
// answered.
int Native__SETbitmap(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 2};
  if (args.Nil(0) || args.Nil(1)) {
    Log2D(LogInfo, "Bitmap or Buffer is NIL\n");
    return args.Answer(args[0]);
  }
  const int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "SETbitmap : ")) return args.Answer(kNil);
  PixelView view = BitmapView(record);
  int32_t text = RefBlock(args[1]);
  int32_t length = k->BlockGetField0(m, text);
  int32_t bytes = view.pitch * view.height;
  if (length != bytes)
    Log2D(LogInfo, "Wrong size for the string. (bmp %d!= str %d)\n", bytes, length);
  else
    std::memcpy(view.pixels, k->StringData(m, text), static_cast<size_t>(bytes));
  return args.Answer(args[0]);
}

// A 24-bit pixel is read directly; an 8-bit one is turned into a colour through the palette, which
// can make the record a DIB as a side effect. Scripts therefore get a packed colour from
// _GETpixel8 too, not the index.
int Native__GETpixel24(Machine* m) {
  NativeArgs args{m, 3};
  if (args.Nil(0)) {
    Log2D(LogInfo, "Bitmap is NIL in _GETPixel\n");
    return args.Answer(kNil);
  }
  int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "GETpixel : ")) return args.Answer(kNil);
  int32_t x = args.Int(1), y = args.Int(2);
  // This test keeps the pixel address inside the bitmap: x runs from 0 to width - 1 and y from 0
  // to height - 1.
  if (args.Nil(1) || args.Nil(2) || x < 0 || x >= record[BitmapWidth] || y < 0 || y >= record[BitmapHeight]) {
    Log2D(LogInfo, "Coordonates outside bitmap in _GETpixel\n");
    return args.Answer(kNil);
  }
  if (record[BitmapBytesPerPixel] == 3) return args.Answer(IntValue(PixelBgr(BitmapView(record).at(x, y))));
  PalettePlanes planes{};
  ReadBitmapPalette(record, planes);
  // The view is built only now, because ReadBitmapPalette may have moved the pixels.
  int32_t i = *BitmapView(record).at(x, y);
  // The planes are three runs of 256 bytes, so index 10 reads bytes 522, 266 and 10.
  return args.Answer(IntValue(PackColor(planes[512 + i], planes[256 + i], planes[i])));
}

// A position outside the bitmap answers the bitmap unchanged, where _GETpixel24 answers nil.
int Native__PUTpixel24(Machine* m) {
  NativeArgs args{m, 4};
  if (args.Nil(0)) return args.Answer(kNil);
  const int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "PUTpixel : ")) return args.Answer(kNil);
  int32_t x = args.Int(1), y = args.Int(2), color = args.Int(3);
  if (args.Nil(1) || args.Nil(2) || x < 0 || x >= record[BitmapWidth] || y < 0 || y >= record[BitmapHeight]) {
    Log2D(LogInfo, "Coordonates outside bitmap in _PUTpixel\n");
    return args.Answer(args[0]);
  }
  uint8_t* p = BitmapView(record).at(x, y);
  // An 8-bit pixel stores the low byte of the colour as its index, with no palette search, so
  // _PUTpixel8 takes an index while _GETpixel8 answers a colour.
  if (record[BitmapBytesPerPixel] == 1) {
    p[0] = static_cast<uint8_t>(color);
  } else {
    StoreBgr(p, color);
  }
  return args.Answer(args[0]);
}

// Names that share one function: the function acts on the depth its record
// holds.
constexpr NativeFunction Native__DSbitmap8 = Native__DSbitmap;
constexpr NativeFunction Native__GETbitmap8Size = Native__GETbitmapSize;
constexpr NativeFunction Native__FILLbitmap8 = Native__FILLbitmap;
constexpr NativeFunction Native__GETbitmap8 = Native__GETbitmap;
constexpr NativeFunction Native__SETbitmap8 = Native__SETbitmap;
constexpr NativeFunction Native__GETpixel8 = Native__GETpixel24;
constexpr NativeFunction Native__GETpixel16 = Native__GETpixel24;
constexpr NativeFunction Native__PUTpixel8 = Native__PUTpixel24;
constexpr NativeFunction Native__PUTpixel16 = Native__PUTpixel24;
// The copy names also go by the records: equal depths copy bytes, an 8-bit source into a 24-bit
// destination goes through the palette, and 24 into 8 copies nothing.
constexpr NativeFunction Native__CPbitmap = Native__CPbitmap24;
constexpr NativeFunction Native__CPbitmap8 = Native__CPbitmap24;
constexpr NativeFunction Native__CPbitmap16 = Native__CPbitmap24;
constexpr NativeFunction Native__SCPbitmap8 = Native__SCPbitmap;
constexpr NativeFunction Native__BLTbitmap8 = Native__BLTbitmap;
constexpr NativeFunction Native__STBLTbitmap8 = Native__STBLTbitmap;
constexpr NativeFunction Native__CPWbitmap8 = Native__CPWbitmap;
constexpr NativeFunction Native__DRAWrectangle8 = Native__DRAWrectangle;
constexpr NativeFunction Native__DRAWline8 = Native__DRAWline;
constexpr NativeFunction Native__DRAWcircle8 = Native__DRAWcircle;
constexpr NativeFunction Native__DRAWpoly16 = Native__DRAWpoly24;
constexpr NativeFunction Native__DRAWtext = Native__TXTout;
constexpr NativeFunction Native__DRAWtext8 = Native__TXTout;

namespace {

// Each row gives the script name, the argument count, the function and the script type. The count
// must agree with the type and with the NativeArgs count in the function; a tab or a bracketed
// group is one argument, so _SETbitmapBGR has 2.
constexpr NativeRecord kBitmapPackage[] = {
    {"_CRbitmap", 3, Native__CRbitmap, "fun [ Chn I I ] ObjBitmap"},
    {"_CRbitmap8", 3, Native__CRbitmap8, "fun [ Chn I I ] ObjBitmap8"},
    {"_LDbitmap", 2, Native__LDbitmap, "fun [ Chn P ] ObjBitmap"},
    {"_LDbitmap8", 2, Native__LDbitmap8, "fun [ Chn P ] ObjBitmap8"},
    {"_DSbitmap", 1, Native__DSbitmap, "fun [ ObjBitmap ] I"},
    {"_DSbitmap8", 1, Native__DSbitmap8, "fun [ ObjBitmap8] I"},
    {"_GETbitmapSize", 1, Native__GETbitmapSize, "fun [ ObjBitmap ] [I I]"},
    {"_GETbitmap8Size", 1, Native__GETbitmap8Size, "fun [ ObjBitmap8 ] [ I I ]"},
    {"_DIBbitmap", 1, Native__DIBbitmap, "fun [ObjBitmap] ObjBitmap"},
    {"_FILLbitmap", 2, Native__FILLbitmap, "fun [ObjBitmap I ] ObjBitmap"},
    {"_FILLbitmap8", 2, Native__FILLbitmap8, "fun [ ObjBitmap8 I ] ObjBitmap8"},
    {"_GETbitmap", 1, Native__GETbitmap, "fun [ ObjBitmap ] S"},
    {"_GETbitmap8", 1, Native__GETbitmap8, "fun [ ObjBitmap8 ] S"},
    {"_SETbitmap", 2, Native__SETbitmap, "fun [ ObjBitmap S ] ObjBitmap"},
    {"_SETbitmap8", 2, Native__SETbitmap8, "fun [ ObjBitmap8 S ] ObjBitmap8"},
    {"_GETpixel8", 3, Native__GETpixel8, "fun [ObjBitmap8 I I ] I"},
    {"_GETpixel16", 3, Native__GETpixel16, "fun [ObjBitmap I I ] I"},
    {"_GETpixel24", 3, Native__GETpixel24, "fun [ObjBitmap I I ] I"},
    {"_PUTpixel8", 4, Native__PUTpixel8, "fun [ObjBitmap8 I I I ] ObjBitmap8"},
    {"_PUTpixel16", 4, Native__PUTpixel16, "fun [ObjBitmap I I I] ObjBitmap"},
    {"_PUTpixel24", 4, Native__PUTpixel24, "fun [ObjBitmap I I I] ObjBitmap"},
    {"_BLTbitmap", 4, Native__BLTbitmap, "fun [ ObjWin ObjBitmap I I ] ObjWin"},
    {"_BLTbitmap8", 4, Native__BLTbitmap8, "fun [ ObjWin ObjBitmap8 I I ] ObjWin"},
    {"_STBLTbitmap", 10, Native__STBLTbitmap, "fun [ObjWin I I I I ObjBitmap I I I I] ObjWin"},
    {"_STBLTbitmap8", 10, Native__STBLTbitmap8, "fun [ObjWin I I I I ObjBitmap8 I I I I] ObjWin"},
    {"_CPWbitmap", 8, Native__CPWbitmap, "fun [ ObjWin I I ObjBitmap I I I I ] ObjWin"},
    {"_CPWbitmap8", 8, Native__CPWbitmap8, "fun [ ObjWin I I ObjBitmap8 I I I I ] ObjWin"},
    {"_BLTwindow", 8, Native__BLTwindow, "fun [ObjBitmap I I ObjWin I I I I ] ObjBitmap"},
    {"_DRAWrectangle", 10, Native__DRAWrectangle, "fun [ ObjBitmap I I I I I I I I I] ObjBitmap"},
    {"_DRAWrectangle8", 10, Native__DRAWrectangle8, "fun [ ObjBitmap8 I I I I I I I I I] ObjBitmap8"},
    {"_DRAWline", 8, Native__DRAWline, "fun [ ObjBitmap I I I I I I I ] ObjBitmap"},
    {"_DRAWline8", 8, Native__DRAWline8, "fun [ ObjBitmap8 I I I I I I I ] ObjBitmap8"},
    {"_DRAWcircle", 9, Native__DRAWcircle, "fun [ ObjBitmap I I I I I I I I] ObjBitmap"},
    {"_DRAWcircle8", 9, Native__DRAWcircle8, "fun [ ObjBitmap8 I I I I I I I I ] ObjBitmap8"},
    {"_DRAWpoly16", 8, Native__DRAWpoly16, "fun [ObjBitmap I tab [I I] I I I I I] ObjBitmap"},
    {"_DRAWpoly24", 8, Native__DRAWpoly24, "fun [ObjBitmap I tab [I I] I I I I I] ObjBitmap"},
    {"_DRAWrectangleText", 9, Native__DRAWrectangleText, "fun [ObjBitmap ObjFont I I I I I I S] ObjBitmap"},
    {"_DRAWtext", 7, Native__DRAWtext, "fun [ ObjBitmap ObjFont I I I I S] ObjBitmap"},
    {"_DRAWtext8", 7, Native__DRAWtext8, "fun [ ObjBitmap8 ObjFont I I I I S] ObjBitmap8"},
    {"_drawIconExe", 6, Native__drawIconExe, "fun [S S ObjBitmap I I I] I"},
    {"_infoIconExe", 3, Native__infoIconExe, "fun [S S I] [I I]"},
    {"_CAPTUREscreen", 5, Native__CAPTUREscreen, "fun [ObjBitmap I I I I] ObjBitmap"},
    {"_GETbitmapPalette", 1, Native__GETbitmapPalette, "fun [ ObjBitmap8 ] tab  I "},
    {"_SETbitmapPalette", 2, Native__SETbitmapPalette, "fun [ ObjBitmap8 tab I ] ObjBitmap8"},
    {"_AFFbitmapPalette", 2, Native__AFFbitmapPalette, "fun [ ObjBitmap8 tab I ] ObjBitmap8"},
    {"_ANDbitmap", 8, Native__ANDbitmap, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_ORbitmap", 8, Native__ORbitmap, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_XORbitmap", 8, Native__XORbitmap, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_PLUSbitmap", 8, Native__PLUSbitmap, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_MINUSbitmap", 8, Native__MINUSbitmap, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_SPLUSbitmap", 8, Native__SPLUSbitmap, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_SMINUSbitmap", 8, Native__SMINUSbitmap, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_NOTbitmap", 5, Native__NOTbitmap, "fun [ObjBitmap I I I I] ObjBitmap"},
    {"_MULbitmap", 9, Native__MULbitmap, "fun [ObjBitmap I I I I F F F I] ObjBitmap"},
    {"_DRAWgradient", 8, Native__DRAWgradient, "fun [ObjBitmap I I I I I I I] ObjBitmap"},
    {"_BLURbitmap", 7, Native__BLURbitmap, "fun [ObjBitmap I I I I I I] ObjBitmap"},
    {"_CRmaskFromBitmap", 4, Native__CRmaskFromBitmap, "fun [Chn ObjBitmap I I] ObjBitmap8"},
    {"_GETbitmapBGR", 2, Native__GETbitmapBGR, "fun [Chn ObjBitmap] [ObjBitmap8 ObjBitmap8 ObjBitmap8]"},
    {"_SETbitmapBGR", 2, Native__SETbitmapBGR, "fun [ObjBitmap [ObjBitmap8 ObjBitmap8 ObjBitmap8]] ObjBitmap"},
    {"_STEREObitmap", 3, Native__STEREObitmap, "fun [ObjBitmap ObjBitmap ObjBitmap] ObjBitmap"},
    {"_SAVEbitmap", 2, Native__SAVEbitmap, "fun [ObjBitmap W] ObjBitmap"},
    {"_FILEbitmap", 1, Native__FILEbitmap, "fun [ ObjBitmap ] S"},
    {"_FILEbitmap8", 1, Native__FILEbitmap8, "fun [ ObjBitmap8 ] S"},
    {"_CPbitmap", 9, Native__CPbitmap, "fun [ ObjBitmap I I ObjBitmap8 I I I I I] ObjBitmap"},
    {"_CPbitmap8", 9, Native__CPbitmap8, "fun [ ObjBitmap8 I I ObjBitmap8 I I I I I] ObjBitmap8"},
    {"_CPbitmap16", 9, Native__CPbitmap16, "fun [ ObjBitmap I I ObjBitmap I I I I I] ObjBitmap"},
    {"_CPbitmap24", 9, Native__CPbitmap24, "fun [ObjBitmap I I ObjBitmap I I I I I] ObjBitmap"},
    {"_SCPbitmap", 11, Native__SCPbitmap, "fun [ObjBitmap I I I I ObjBitmap I I I I I ] ObjBitmap"},
    {"_SCPbitmap8", 11, Native__SCPbitmap8, "fun [ObjBitmap8 I I I I ObjBitmap8 I I I I I ] ObjBitmap8"},
    {"_MAPbitmap", 15, Native__MAPbitmap, "fun [ ObjBitmap I I I I I I I I ObjBitmap I I I I I ] ObjBitmap"},
};
constexpr int32_t kBitmapPackageEntries = 70;
// Adding or removing a row without changing the count stops the build here.
static_assert(std::size(kBitmapPackage) == kBitmapPackageEntries);

}  // namespace

int RegisterBitmapPackage(Machine* m) { return RegisterPackage2D(m, "bitmap.pkg", kBitmapPackage); }
