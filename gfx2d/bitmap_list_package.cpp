// listbitmap.pkg: image lists filled from bitmaps, shown by list views and
// trees; the list belongs to its object alone.
#include "bitmap.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "object_types.h"
#include "packages.h"
#include "platform/controls/image_list.h"
#include "registration.h"

namespace {

constexpr int32_t kBitmapListWords = 6;  // the list, the image width and height

// A value of another kind gives 0, so word 0 is read as an image list only from a block of this
// package's kind.
uint32_t ImageListOf(Machine* m, Value list) {
  return HandleKind(m, list) == Kind2DBitmapList ? static_cast<uint32_t>(RecordWord(m, list, 0)) : 0;
}

// fun [Chn I I] ObjBitmapList: the height first, then the width.
int Native__CRbitmapList(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 3);
  int32_t height = a.Int(1), width = a.Int(2);
  if (PushHandleBlock(m, Kind2DBitmapList, kBitmapListWords) != 0) {
    Log2D(LogDebug, "_create_edit_text : Error in alloc ULVEK Memory\n");
    return -1;
  }
  // From here until ObjectCreate succeeds no object owns the list, so each failure path below has
  // to destroy it by hand.
  uint32_t list = ImageListCreate(width, height);
  if (list == 0) {
    Log2D(LogInfo, "_CRbitmapList : Error in creating the WIN95 Object - Check the values\n");
    // Takes the unfilled block off again, so that the three arguments are back on top of the stack
    // when Answer runs.
    k->StackPull(m);
    return a.Answer(kNil);
  }
  Value block = k->StackPeek(m, 0);
  k->BlockSetField(m, RefBlock(block), Handle2DParent, IntValue(0));
  SetRecordWord(m, block, 0, static_cast<int32_t>(list));
  SetRecordWord(m, block, 1, width);
  SetRecordWord(m, block, 2, height);
  // Counting four entries takes in the block as the last one, which leaves the channel at index 0.
  Value channel = NativeArgs(m, 4)[0];  // the arguments lie under the block
  if (k->StackPush(m, channel) != 0) {
    ImageListDestroy(list);
    return -1;
  }
  // The push left the channel above the block. The two pokes swap them, so ObjectCreate finds the
  // block on top and the channel right below it.
  k->StackPoke(m, 0, block);
  k->StackPoke(m, 1, channel);
  int32_t type = ObjectTypeNumber(TypeListBitmap2D);
  // The list handle is also the object's handle: _DSbitmapList finds the object by it, and
  // ReleaseBitmapListObject gets it back to destroy the list.
  int r = k->ObjectCreate(m, type, static_cast<int32_t>(list), type, 0);
  if (r != 0) {
    ImageListDestroy(list);
    return r;
  }
  return a.Answer(k->StackPull(m));
}

// fun [ObjBitmapList ObjBitmap] BitmapIndex
int Native__ADDbitmapList(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0) || a.Nil(1)) {
    Log2D(LogInfo, "(WARNING) _ADDbitmapList bitmap or bitmap list is NIL\n");
    return a.Answer(IntValue(-1));
  }
  int32_t* record = BitmapRecordOf(m, a[1]);
  if (record == nullptr || BitmapDestroyed(record, "_ADDbitmapList : ")) return a.Answer(IntValue(-1));
  MakeBitmapDib(record);
  // Read only after MakeBitmapDib, because the DIB word is 0 as long as the pixels lie on the
  // heap.
  uint32_t dib = static_cast<uint32_t>(BitmapRecordOf(m, a[1])[BitmapDib]);
  return a.Answer(IntValue(ImageListAdd(ImageListOf(m, a[0]), dib)));
}

// fun [ObjBitmapList BitmapIndex] ObjBitmapList
int Native__DELbitmapFromList(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) {
    Log2D(LogInfo, "(ERROR) _DELbitmapFromList : list is NIL\n");
    return a.Answer(kNil);
  }
  // A nil or negative index removes nothing, and the list is still the answer.
  if (!a.Nil(1) && a.Int(1) >= 0) ImageListRemove(ImageListOf(m, a[0]), a.Int(1));
  return a.Answer(a[0]);
}

int Native__GETbitmapListCount(Machine* m) {
  NativeArgs a(m, 1);
  return a.Answer(IntValue(a.Nil(0) ? -1 : ImageListCount(ImageListOf(m, a[0]))));
}

int Native__DSbitmapList(Machine* m) {
  NativeArgs a(m, 1);
  // A value that is no bitmap list skips the destruction and still answers 0. Otherwise the object
  // is destroyed, not the bare list, so that the two go together.
  if (uint32_t list = ImageListOf(m, a[0]); list != 0) {
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeListBitmap2D), static_cast<int32_t>(list));
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

const NativeRecord kListBitmapPackage[] = {
    {"_CRbitmapList", 3, Native__CRbitmapList, "fun [ Chn I I ] ObjBitmapList"},
    {"_ADDbitmapList", 2, Native__ADDbitmapList, "fun [ObjBitmapList ObjBitmap] BitmapIndex"},
    {"_DELbitmapFromList", 2, Native__DELbitmapFromList, "fun [ObjBitmapList BitmapIndex] ObjBitmapList"},
    {"_GETbitmapListCount", 1, Native__GETbitmapListCount, "fun [ObjBitmapList] I"},
    {"_DSbitmapList", 1, Native__DSbitmapList, "fun [ObjBitmapList] I"},
};

}  // namespace

// The one place where the list of a finished object is freed; the handle is the one given to
// ObjectCreate.
int ReleaseBitmapListObject(Machine*, int32_t handle, Value) {
  ImageListDestroy(static_cast<uint32_t>(handle));
  return 0;
}

int RegisterListBitmapPackage(Machine* m) { return RegisterPackage2D(m, "listbitmap.pkg", kListBitmapPackage); }
