/*
 * Builds and reads the tuple that stands for a 2D object in scripts, with a raw record of plain
 * integers behind it. Reads go from value to kind, to record, to word, and each step has a neutral
 * answer when the value does not fit, so callers may pass nil. A new object takes two steps:
 * PushHandleBlock leaves a block on the stack, and MakeObjectOfBlock replaces it with the object's
 * value.
 */
#include "handle_block.h"

#include <algorithm>
#include <cstring>

#include "plugin.h"

int32_t HandleKind(Machine* m, Value object) {
  if (!ValueIsRef(object)) return 0;
  int32_t block = RefBlock(object);
  // Only the shape is tested: a tuple with enough fields.
  if (!Kernel()->BlockIsTuple(m, block) || Kernel()->BlockSize(m, block) < kHandleBlock2DFields) return 0;
  return ValueInt(Kernel()->BlockGetField(m, block, Handle2DKind));
}

int32_t HandleRecord(Machine* m, Value object) {
  if (HandleKind(m, object) == 0) return -1;
  Value record = Kernel()->BlockGetField(m, RefBlock(object), Handle2DRecord);
  return ValueIsRef(record) ? RefBlock(record) : -1;
}

int32_t RecordWord(Machine* m, Value object, int32_t word) {
  int32_t record = HandleRecord(m, object);
  // A word past the end reads as 0. A negative word is not tested, so callers pass fixed indexes.
  if (record < 0 || word >= Kernel()->BlockSize(m, record)) return 0;
  return Kernel()->BlockGetField(m, record, word);
}

void SetRecordWord(Machine* m, Value object, int32_t word, int32_t value) {
  int32_t record = HandleRecord(m, object);
  if (record >= 0 && word < Kernel()->BlockSize(m, record)) Kernel()->BlockSetField(m, record, word, value);
}

WndHandle ObjectWindow(Machine* m, Value object) {
  switch (HandleKind(m, object)) {
    case Kind2DWindow:
    case Kind2DStaticText:
    case Kind2DEditLine:
    case Kind2DEditText:
    case Kind2DPushButton:
    case Kind2DCheckBox:
    case Kind2DComboBox:
    case Kind2DRichText:
    case Kind2DListBox:
    case Kind2DTree: return static_cast<WndHandle>(RecordWord(m, object, 5));
    case Kind2DBitmapButton: return static_cast<WndHandle>(RecordWord(m, object, 6));
    case Kind2DListTab:
    case Kind2DHeader: return static_cast<WndHandle>(RecordWord(m, object, 0));
    default: return 0;
  }
}

int PushHandleBlock(Machine* m, int32_t kind, int32_t words) {
  MachineInterface* k = Kernel();
  int32_t block = k->BlockAllocZero(m, kHandleBlock2DFields, kTuple);
  if (block < 0 || k->StackPush(m, RefValue(block)) != 0) return -1;
  // The block stays on the stack while the record is made: the collector
  // keeps and moves it.
  int32_t record = k->BlockAllocZero(m, words, kRawBlock);
  if (record < 0) {
    k->StackPull(m);
    return -1;
  }
  // Making the record may have moved the block, so its index is read again from the stack; nothing
  // allocates between here and the stores.
  block = RefBlock(k->StackPeek(m, 0));
  k->BlockSetField(m, block, Handle2DKind, IntValue(kind));
  k->BlockSetField(m, block, Handle2DParent, kNil);
  k->BlockSetField(m, block, Handle2DRecord, RefValue(record));
  k->BlockSetField(m, block, Handle2DSource, kNil);
  return 0;
}

int MakeObjectOfBlock(Machine* m, Value channel, int32_t type, int32_t handle, int32_t parent_type,
                      int32_t parent_handle) {
  MachineInterface* k = Kernel();
  if (k->StackPush(m, channel) != 0) return -1;
  // The channel now lies above the block, hence index 1. The stack is [block, channel, block].
  if (k->StackPush(m, k->StackPeek(m, 1)) != 0) {
    k->StackPull(m);
    return -1;
  }
  int r = k->ObjectCreate(m, type, handle, parent_type, parent_handle);
  if (r != 0) {
    // Removes the two copies pushed above, leaving the caller's block on top.
    k->StackPull(m);
    k->StackPull(m);
    return r;
  }
  // [block, object value]
  Value made = k->StackPull(m);
  k->StackPoke(m, 0, made);
  return 0;
}

int32_t StringText(Machine* m, Value string, char* out, int32_t size) {
  if (size <= 0) return 0;
  int32_t n = 0;
  if (ValueIsRef(string)) {
    int32_t block = RefBlock(string);
    // Keeps a byte for the closing zero: "hello" with size 4 gives min(5, 3) = 3, so "hel" is
    // written and 3 returned.
    n = std::min(StringLength(m, block), size - 1);
    std::memcpy(out, Kernel()->StringData(m, block), static_cast<size_t>(std::max(n, 0)));
  }
  out[std::max(n, 0)] = 0;
  return std::max(n, 0);
}
