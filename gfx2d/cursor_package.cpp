/*
 * Turns bitmaps into monochrome cursors, gives cursors to windows and buttons, and reads, moves,
 * shows or hides the pointer for scripts. Native__CRcursor builds two bit planes, creates the
 * cursor from them and ties it to an object record whose word 0 is the cursor handle.
 * Native__SETwinCursor and Native__DScursor start from that word. Scripts reach the natives
 * through kCursorPackage, whose argument counts must agree with the NativeArgs each native builds.
 */
#include "cursor_package.h"

#include <vector>

#include "bitmap.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "object_types.h"
#include "packages.h"
#include "platform/display/cursor.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "plugin.h"
#include "registration.h"
#include "window_messages.h"

uint32_t DefaultCursor2D() { return CursorArrow(); }

int ReleaseCursorObject(Machine*, int32_t handle, Value) {
  CursorDestroy(static_cast<uint32_t>(handle));
  return 0;
}

namespace {

// 0xFFFFFF, all three colour bytes full. ColourArgument maps the script's white to it, so that it
// can equal a PixelBgr value in Planes.
constexpr int32_t kWhite = 16777215;
// Scripts write white as 32767.
int32_t ColourArgument(int32_t c) { return c == 32767 ? kWhite : c; }

// The planes of a cursor of the bitmap: its white pixels white, its black
// pixels black, every other pixel transparent.
void Planes(const int32_t* record, int32_t black, int32_t white, std::vector<uint8_t>* and_plane,
            std::vector<uint8_t>* xor_plane) {
  // Reads kCursorSize by kCursorSize pixels without a bounds check of its own, so the caller must
  // have checked the bitmap's size first.
  PixelView v = BitmapView(record);
  size_t bytes = static_cast<size_t>(kCursorSize * kCursorSize / 8);
  // AND bits of 1 with XOR bits of 0 leave the screen as it is, so a pixel the loop does not touch
  // stays transparent.
  and_plane->assign(bytes, 0xFF);
  xor_plane->assign(bytes, 0);
  for (int32_t y = 0; y < kCursorSize; y++)
    for (int32_t x = 0; x < kCursorSize; x++) {
      int32_t colour = PixelBgr(v.at(x, y));
      // Rows follow each other without padding, the leftmost pixel in the highest bit. Pixel (10,
      // 0) is bit 10: byte 1, mask 0x80 >> 2 = 0x20.
      size_t bit = static_cast<size_t>(y * kCursorSize + x);
      uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      // White is tested first, so when black and white are the same colour the matching pixels
      // come out white.
      if (colour == white) {
        (*and_plane)[bit / 8] &= static_cast<uint8_t>(~mask);
        (*xor_plane)[bit / 8] |= mask;
      } else if (colour == black) {
        (*and_plane)[bit / 8] &= static_cast<uint8_t>(~mask);
      }
    }
}

// fun [Chn ObjBitmap I I I I] ObjCursor: (channel, bitmap, hot x, hot y,
// black, white)
int Native__CRcursor(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 6);
  if (a.Nil(0)) {
    Log2D(LogDebug, "CRchannel : channel NIL\n");
    return a.Answer(kNil);
  }
  if (a.Nil(1)) {
    Log2D(LogInfo, "Bitmap is NIL in _CRcursor\n");
    return a.Answer(kNil);
  }
  // A destroyed bitmap has no pixels to read.
  if (BitmapDestroyed(BitmapRecordOf(m, a[1]), "_CRcursor : ")) return a.Answer(kNil);
  if (PushHandleBlock(m, Kind2DCursor, kCursorRecordWords) != 0) return -1;
  // The push shifted the stack, so the arguments are reached through a new view that counts seven
  // values. The first view fits again only once the block is pulled.
  NativeArgs args(m, 7);  // the block on top of the arguments
  Value block = k->StackPeek(m, 0);
  k->BlockSetField(m, RefBlock(block), Handle2DSource, args[1]);
  // The record pointer is fetched after the push and not kept from the check above, as the push
  // allocates on the machine.
  const int32_t* bitmap = BitmapRecordOf(m, args[1]);
  int32_t width = bitmap[BitmapWidth], height = bitmap[BitmapHeight];
  if (width != kCursorSize || height != kCursorSize) {
    Log2D(LogInfo, "_create_cursor : The Bitmap haven't the good size. Cursor must be %dx%d and bitmap is %dx%d\n",
          kCursorSize, kCursorSize, width, height);
    // Takes the block off again, so that a, built for six arguments, answers on the stack it
    // expects.
    k->StackPull(m);
    return a.Answer(kNil);
  }
  std::vector<uint8_t> and_plane, xor_plane;
  Planes(bitmap, ColourArgument(args.Int(4)), ColourArgument(args.Int(5)), &and_plane, &xor_plane);
  int32_t hot_x = args.Int(2), hot_y = args.Int(3);
  uint32_t cursor = CursorCreate(hot_x, hot_y, kCursorSize, kCursorSize, and_plane.data(), xor_plane.data());
  if (cursor == 0) {
    Log2D(LogInfo, "ERROR : _create_cursor failed x=%d y=%d w =%d h =%d\n", hot_x, hot_y, kCursorSize, kCursorSize);
    k->StackPull(m);
    return a.Answer(kNil);
  }
  // The order is the record's layout, and the array must hold kCursorRecordWords entries for the
  // loop below.
  const int32_t words[] = {static_cast<int32_t>(cursor), hot_x, hot_y};
  for (int32_t i = 0; i < kCursorRecordWords; i++) SetRecordWord(m, block, i, words[i]);
  if (int r = MakeObjectOfBlock(m, args[0], ObjectTypeNumber(TypeCursor2D), static_cast<int32_t>(cursor), 0, 0);
      r != 0) {
    // Without an object nothing would release the cursor later, so it is destroyed here before the
    // error is passed on.
    CursorDestroy(cursor);
    return r;
  }
  return a.Answer(k->StackPull(m));
}

// fun [] [I I]
int Native__GETcursorSize(Machine* m) { return NativeArgs(m, 0).AnswerTuple({kCursorSize, kCursorSize}); }

// The window whose class takes a cursor, by the target's kind.
WndHandle CursorWindow(Machine* m, Value target) {
  // The kinds not listed give 0, which Native__SETwinCursor takes as no window to change.
  switch (HandleKind(m, target)) {
    case Kind2DWindow:
    case Kind2DPushButton:
    case Kind2DCheckBox:
    case Kind2DBitmapButton: return ObjectWindow(m, target);
    default: return 0;
  }
}

// fun [ObjWin ObjCursor] ObjWin, also _SETbuttonCursor
int Native__SETwinCursor(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) {
    Log2D(LogInfo, "ERROR : SETcursor : Cursor or Window object is NIL\n");
    return a.Answer(kNil);
  }
  // A nil cursor means the default arrow, so a script can go back to it without making a cursor.
  uint32_t cursor = a.Nil(1) ? DefaultCursor2D() : static_cast<uint32_t>(RecordWord(m, a[1], 0));
  // Only a window's record has the WindowCursor word; for the button kinds the class alone is
  // changed.
  if (HandleKind(m, a[0]) == Kind2DWindow) SetRecordWord(m, a[0], WindowCursor, static_cast<int32_t>(cursor));
  WndHandle w = CursorWindow(m, a[0]);
  // A cursor already in the class is not set again, which also spares the synthetic move. A zero
  // handle never reaches the class.
  if (w != 0 && cursor != 0 && cursor != CursorOfClass(w)) {
    CursorSetClass(w, cursor);
    if (WndCapture() == w) CursorSet(cursor);
    // A move to where the pointer is shows the cursor and runs no reflex.
    int x = 0, y = 0;
    InputPointerPosition(&x, &y);
    SyntheticPointerMove2D(x, y);
  }
  return a.Answer(a[0]);
}
constexpr NativeFunction Native__SETbuttonCursor = Native__SETwinCursor;

// fun [ObjWin] ObjCursor, also _GETcursorButton: a value, not an object.
int Native__GETcursorWin(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 1);
  if (a.Nil(0)) return a.Answer(kNil);
  int32_t kind = HandleKind(m, a[0]);
  // For other kinds the window is 0 and the answer is a cursor record with handle 0, not nil.
  WndHandle w = kind == Kind2DWindow || kind == Kind2DPushButton ? ObjectWindow(m, a[0]) : 0;
  uint32_t cursor = w != 0 ? CursorOfClass(w) : 0;
  if (PushHandleBlock(m, Kind2DCursor, kCursorRecordWords) != 0) return -1;
  SetRecordWord(m, k->StackPeek(m, 0), 0, static_cast<int32_t>(cursor));
  return a.Answer(k->StackPull(m));
}
constexpr NativeFunction Native__GETcursorButton = Native__GETcursorWin;

// fun [ObjCursor] I
int Native__DScursor(Machine* m) {
  NativeArgs a(m, 1);
  if (HandleKind(m, a[0]) == Kind2DCursor) {
    // Word 0 is the handle the object was made with in Native__CRcursor, so it finds the object. A
    // negative result goes back to the machine as an error; a value of another kind just answers
    // 0.
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeCursor2D), RecordWord(m, a[0], 0));
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// fun [ObjWin I I] ObjWin: the point of the window's client area.
int Native__SETcursorPos(Machine* m) {
  NativeArgs a(m, 3);
  if (HandleKind(m, a[0]) == Kind2DWindow) {
    // Copies, because the conversion to screen coordinates overwrites them in place.
    int x = a.Int(1), y = a.Int(2);
    WndClientToScreen(ObjectWindow(m, a[0]), &x, &y);
    CursorSetPos(x, y);
  }
  return a.Answer(a[0]);
}

// fun [ObjWin] [I I]
int Native__GETcursorPos(Machine* m) {
  NativeArgs a(m, 1);
  if (HandleKind(m, a[0]) != Kind2DWindow) return a.Answer(kNil);
  int x = 0, y = 0;
  InputPointerPosition(&x, &y);
  // The point is relative to the client area's corner, so it is negative when the pointer is left
  // of or above it.
  WndScreenToClient(ObjectWindow(m, a[0]), &x, &y);
  return a.AnswerTuple({x, y});
}

// fun [ObjWin I] ObjWin
int Native__SHOWcursor(Machine* m) {
  NativeArgs a(m, 2);
  if (HandleKind(m, a[0]) != Kind2DWindow) return a.Answer(a[0]);
  WndSetFocus(ObjectWindow(m, a[0]));
  // Read after the focus change, so that the writes below start from the word as that change left
  // it.
  int32_t flags = RecordWord(m, a[0], WindowFlags);
  // 0 hides and 1 shows; another value only moves the focus.
  if (a.Int(1) == 0) {
    // CursorShow steps a display count and returns it, and the pointer is hidden below 0. From a
    // count of 2 the calls return 1, 0 and -1, and the loop stops.
    while (CursorShow(false) >= 0) {
    }
    SetRecordWord(m, a[0], WindowFlags, flags | kSwallowMouseFlag);
  } else if (a.Int(1) == 1) {
    // The reverse: from -3 the calls return -2, -1 and 0, and the pointer is visible again.
    while (CursorShow(true) < 0) {
    }
    SetRecordWord(m, a[0], WindowFlags, flags & ~kSwallowMouseFlag);
  }
  return a.Answer(a[0]);
}

const NativeRecord kCursorPackage[] = {
    {"_CRcursor", 6, Native__CRcursor, "fun [ Chn ObjBitmap I I I I ] ObjCursor"},
    {"_GETcursorSize", 0, Native__GETcursorSize, "fun [ ] [ I I ]"},
    {"_SETwinCursor", 2, Native__SETwinCursor, "fun [ ObjWin ObjCursor ] ObjWin"},
    {"_SETbuttonCursor", 2, Native__SETbuttonCursor, "fun [ObjButton ObjCursor] ObjButton"},
    {"_GETcursorWin", 1, Native__GETcursorWin, "fun [ObjWin] ObjCursor"},
    {"_GETcursorButton", 1, Native__GETcursorButton, "fun [ObjButton] ObjCursor"},
    {"_DScursor", 1, Native__DScursor, "fun [ObjCursor ] I"},
    {"_SETcursorPos", 3, Native__SETcursorPos, "fun [ObjWin I I] ObjWin"},
    {"_GETcursorPos", 1, Native__GETcursorPos, "fun [ObjWin] [I I]"},
    {"_SHOWcursor", 2, Native__SHOWcursor, "fun [ObjWin I] ObjWin"},
};
static_assert(std::size(kCursorPackage) == 10);

}  // namespace

int RegisterCursorPackage(Machine* m) { return RegisterPackage2D(m, "cursor.pkg", kCursorPackage); }
