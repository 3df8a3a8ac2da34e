/*
 * Keeps the VM's objects as heap records in a linked list, and their types and the window-message
 * hooks in static tables. ObjectCreate sizes a record by its type's reflex count and links it in
 * front; the find functions walk the list and return a block index, good only until something
 * allocates or collects. ObjectDestroy unlinks a record, then runs its type's destructor, then
 * takes its children. ObjectSetReflex stores callbacks, which ReflexPrepare and ReflexBegin lay
 * out on the stack. ObjectTablesReset must come before registration, since it empties the tables.
 */
#include "kernel/veskobj.h"

#include <cstring>

#include "kernel/log.h"

namespace {

struct ObjectTypeEntry {
  int32_t reflexes;
  int32_t destroy_by_default;
  ObjectDestructor destructor;
  char name[kObjectTypeNameBytes];
};

struct HookEntry {
  uint32_t message;
  WindowMessageHandler handler;
};

// Indexed by type number. Entries 0 to 3 are never registered and stay zero, so objects of those
// types get no reflexes.
ObjectTypeEntry g_types[kObjectTypeCount];
int32_t g_type_count = kFirstObjectType;
HookEntry g_hooks[kWindowMessageHookCount];
int32_t g_hook_count = 0;
int32_t g_message_counter = kFirstWindowMessageId - 1;

bool TypeInRange(int32_t type) { return type >= 0 && type < kObjectTypeCount; }

// One byte less than the array, so a cut name still ends in the zero that memset left there.
constexpr size_t kNameLimit = kObjectTypeNameBytes - 1;

// Function and parameter lie side by side: reflex 2 has its function in field 6 + 2 * 2 = 10 and
// its parameter in field 11.
int32_t ReflexFunctionField(int32_t reflex) { return kObjectRecordFixedFields + 2 * reflex; }

// Goes by the record's own size, not the type table: a block of 10 fields has (10 - 6) / 2 = 2
// reflexes, so 0 and 1 pass.
bool ReflexInRecord(const Machine* m, int32_t record, int32_t reflex) {
  return reflex >= 0 && reflex < (BlockSize(m, record) - kObjectRecordFixedFields) / 2;
}

// A nil HandleCell counts as the handle -1.
int32_t CellHandle(const Machine* m, int32_t record, int32_t field) {
  Value cell = BlockGetField(m, record, field);
  return cell == kNil ? -1 : BlockGetField0(m, RefBlock(cell));
}

int32_t RecordOfCell(const Machine* m, Value cell) { return RefBlock(BlockGetField(m, RefBlock(cell), 0)); }
Value NextCell(const Machine* m, Value cell) { return BlockGetField(m, RefBlock(cell), 1); }

// Newest object first, so with duplicates the latest one wins. The match must not allocate, since
// the walk holds bare block indices.
template <typename Match>
int32_t FindRecord(const Machine* m, Match match) {
  for (Value c = ObjectCellLive(m, MachineGetRoot(m, RootObjects)); c != kNil; c = ObjectCellLive(m, NextCell(m, c))) {
    int32_t record = RecordOfCell(m, c);
    if (match(record)) return record;
  }
  return -1;
}

int PushHandleCell(Machine* m, int32_t handle) {
  int32_t cell = BlockAllocZero(m, kHandleCellFields, kRawBlock);
  if (cell < 0) return ErrMemory;
  BlockSetField0(m, cell, handle);
  return StackPush(m, RefValue(cell));
}

// The record stays on the stack while room is made, since making room may
// move it.
int PushReflex(Machine* m, int32_t record, int32_t reflex) {
  int32_t entry = StackGetTop(m);
  // Room for the three quick pushes below is made here, while failure can still be undone by
  // resetting the top.
  if (StackPush(m, RefValue(record)) != 0 || HeapEnsure(m, 0, 3) != 0) {
    StackSetTop(m, entry);
    return ErrMemory;
  }
  record = RefBlock(StackPeek(m, 0));
  Value channel = BlockGetField(m, record, ObjectChannel);
  // The channel takes over the record's slot. The index stays usable after that because nothing
  // from here on allocates.
  StackPoke(m, 0, channel);
  StackPushQuick(m, BlockGetField(m, record, ReflexFunctionField(reflex)));
  StackPushQuick(m, BlockGetField(m, record, ObjectValue));
  StackPushQuick(m, BlockGetField(m, record, ReflexFunctionField(reflex) + 1));
  MachineSetRoot(m, RootChannel, channel);
  return 0;
}

}  // namespace

// --- tables -------------------------------------------------------------------

void ObjectTablesReset() {
  std::memset(g_types, 0, sizeof g_types);
  g_type_count = kFirstObjectType;
  WindowMessageHooksClear();
  g_message_counter = kFirstWindowMessageId - 1;
}

int32_t ObjectTypeRegister(int32_t reflexes, int32_t destroy_by_default, ObjectDestructor destructor,
                           const char* name) {
  // Numbers run from 4 to 59, so 56 types fit before this refuses.
  if (g_type_count >= kObjectTypeCount || reflexes < 0) return -1;
  ObjectTypeEntry& t = g_types[g_type_count];
  t.reflexes = reflexes;
  t.destroy_by_default = destroy_by_default;
  t.destructor = destructor;
  std::memset(t.name, 0, sizeof t.name);
  if (name != nullptr) std::strncpy(t.name, name, kNameLimit);
  return g_type_count++;
}

int32_t ObjectTypeFind(const char* name) {
  if (name == nullptr) return -1;
  // Searching downward lets a later registration hide an earlier one of the same name.
  for (int32_t i = g_type_count - 1; i >= kFirstObjectType; i--)
    if (std::strncmp(g_types[i].name, name, kNameLimit) == 0) return i;
  return -1;
}

// --- objects -------------------------------------------------------------------

int ObjectCreate(Machine* m, int32_t type, int32_t handle, int32_t parent_type, int32_t parent_handle) {
  if (!TypeInRange(type)) return ERROR_AT_LINE(ErrSyntax);
  if (StackPeek(m, 1) == kNil) LogPrintf(LogTrace, "Object Channel is nil %x %s\n", handle, g_types[type].name);
  int32_t entry = StackGetTop(m);
  int32_t fields = kObjectRecordFixedFields + 2 * g_types[type].reflexes;
  // The entry stack has the value on top and the channel below it. Once the value is copied, the
  // channel is at depth 2, hence the second peek. These pushes follow the field order of the
  // record.
  bool ok = StackPush(m, StackPeek(m, 0)) == 0 && StackPush(m, StackPeek(m, 2)) == 0 &&
            StackPush(m, IntValue(type)) == 0 && PushHandleCell(m, handle) == 0 &&
            StackPush(m, IntValue(parent_type)) == 0 && PushHandleCell(m, parent_handle) == 0;
  // Reflexes start as nil, which ReflexBegin reports as having no function.
  for (int32_t i = kObjectRecordFixedFields; ok && i < fields; i++) ok = StackPush(m, kNil) == 0;
  ok = ok && StackPush(m, IntValue(fields)) == 0 && StackMakeTuple(m) == 0 &&
       StackPush(m, MachineGetRoot(m, RootObjects)) == 0 && StackPush(m, IntValue(2)) == 0 && StackMakeTuple(m) == 0;
  if (!ok) {
    StackSetTop(m, entry);
    return ErrMemory;
  }
  // The root changes only after both tuples exist, so a failed creation leaves the list as it was.
  MachineSetRoot(m, RootObjects, StackPeek(m, 0));
  // The stack now holds cell, value, channel from the top down. The value is written over the
  // channel, and a top of entry + 1 leaves just that slot.
  StackPoke(m, 2, StackPeek(m, 1));
  StackSetTop(m, entry + 1);
  return 0;
}

int32_t ObjectFindByHandle(Machine* m, int32_t type, int32_t handle) {
  return FindRecord(m, [&](int32_t r) {
    return BlockGetField(m, r, ObjectType) == IntValue(type) && CellHandle(m, r, ObjectHandle) == handle;
  });
}

// Compares the value words, so a reference matches only the same block, not one with equal
// contents.
int32_t ObjectFindByValue(Machine* m, int32_t type, Value value) {
  return FindRecord(m, [&](int32_t r) {
    return BlockGetField(m, r, ObjectType) == IntValue(type) && BlockGetField(m, r, ObjectValue) == value;
  });
}

int32_t ObjectFindByParent(Machine* m, int32_t parent_type, int32_t parent_handle) {
  return FindRecord(m, [&](int32_t r) {
    return BlockGetField(m, r, ObjectParentType) == IntValue(parent_type) &&
           CellHandle(m, r, ObjectParentHandle) == parent_handle;
  });
}

int32_t ObjectFindByChannel(Machine* m, Value channel) {
  return FindRecord(m, [&](int32_t r) { return BlockGetField(m, r, ObjectChannel) == channel; });
}

Value ObjectCellLive(const Machine* m, Value cell) {
  while (cell != kNil && BlockGetField(m, RefBlock(cell), 0) == kNil) cell = NextCell(m, cell);
  return cell;
}

int ObjectUnlink(Machine* m, Value record) {
  Value previous = kNil;
  for (Value c = MachineGetRoot(m, RootObjects); c != kNil; previous = c, c = NextCell(m, c)) {
    if (BlockGetField(m, RefBlock(c), 0) != record) continue;
    if (previous == kNil)
      MachineSetRoot(m, RootObjects, NextCell(m, c));
    else
      BlockSetField(m, RefBlock(previous), 1, NextCell(m, c));
    // The nil head marks the cell as dead for ObjectCellLive; the tail is left alone so a walk can
    // still leave it.
    BlockSetField(m, RefBlock(c), 0, kNil);
    return 0;
  }
  return -1;
}

int ObjectRunDestructor(Machine* m, int32_t type, int32_t handle, Value value, int32_t flag) {
  // Tested before the table is indexed, so an odd type number in a record does nothing.
  if (type < kFirstObjectType || type >= kObjectTypeCount) return 0;
  const ObjectTypeEntry& t = g_types[type];
  // Any flag other than 0 and -1 acts like 1.
  bool run = flag == 0 ? t.destroy_by_default != 0 : flag != -1;
  if (run && t.destructor != nullptr) t.destructor(m, handle, value);
  return 0;
}

// Everything is read before the destructor runs: it is plug-in code and may
// allocate, which invalidates the record's index. A record already unlinked
// was destroyed before; its destructor must not run twice.
int ObjectDestroy(Machine* m, int32_t record, int32_t flag) {
  Value value = BlockGetField(m, record, ObjectValue);
  int32_t type = ValueInt(BlockGetField(m, record, ObjectType));
  int32_t handle = CellHandle(m, record, ObjectHandle);
  // Unlinking comes first, so a destructor that looks the same object up again no longer finds
  // this record.
  if (ObjectUnlink(m, RefValue(record)) != 0) return 0;
  ObjectRunDestructor(m, type, handle, value, flag);
  // Each search restarts at the root because the previous destruction may have moved blocks or
  // removed more objects. It ends because every pass unlinks the child it found.
  for (int32_t child; (child = ObjectFindByParent(m, type, handle)) >= 0;) ObjectDestroy(m, child, 0);
  return 0;
}

int ObjectDestroyByHandle(Machine* m, int32_t type, int32_t handle) {
  int32_t record = ObjectFindByHandle(m, type, handle);
  return record < 0 ? 0 : ObjectDestroy(m, record, 1);
}

int ObjectDestroyByValue(Machine* m, int32_t type, Value value) {
  int32_t record = ObjectFindByValue(m, type, value);
  return record < 0 ? 0 : ObjectDestroy(m, record, 1);
}

// The channel and the walk's cursor live in stack slots: destructors may
// collect, and may leave the stack unbalanced.
int ObjectDestroyChannelObjects(Machine* m, Value channel) {
  int32_t entry = StackGetTop(m);
  // The live cell is looked up after the first push has finished, so it is not held across that
  // push. From the cursor, slot 0 is the walk's cell and slot 1 the channel.
  if (StackPush(m, channel) != 0 || StackPush(m, ObjectCellLive(m, MachineGetRoot(m, RootObjects))) != 0) {
    StackSetTop(m, entry);
    return ErrMemory;
  }
  int32_t cursor = StackGetTop(m);
  while (StackGetAt(m, cursor, 0) != kNil) {
    Value cell = StackGetAt(m, cursor, 0);
    int32_t record = RecordOfCell(m, cell);
    // The cursor moves on before the destruction, while the cell's index is still good.
    StackSetAt(m, cursor, 0, NextCell(m, cell));
    if (BlockGetField(m, record, ObjectChannel) == StackGetAt(m, cursor, 1)) ObjectDestroy(m, record, 1);
    // Destroying one object may also have unlinked the next cell, as with a child, so dead cells
    // are skipped again.
    StackSetAt(m, cursor, 0, ObjectCellLive(m, StackGetAt(m, cursor, 0)));
  }
  StackSetTop(m, entry);
  return 0;
}

int ObjectMoveToChannel(Machine* m, Value old_channel, Value new_channel) {
  // The match answers false for every record, which turns the search into a visit of the whole
  // list.
  FindRecord(m, [&](int32_t r) {
    if (BlockGetField(m, r, ObjectChannel) == old_channel) BlockSetField(m, r, ObjectChannel, new_channel);
    return false;
  });
  return 0;
}

int ObjectReplaceHandle(Machine* m, int32_t type, int32_t old_handle, int32_t new_handle) {
  int32_t record = ObjectFindByHandle(m, type, old_handle);
  // An old handle of -1 also matches a nil cell, which has no word to overwrite.
  if (record < 0 || BlockGetField(m, record, ObjectHandle) == kNil) return -1;
  // Written into the existing cell, so nothing is allocated and the record itself stays unchanged.
  BlockSetField0(m, RefBlock(BlockGetField(m, record, ObjectHandle)), new_handle);
  return 0;
}

// --- reflexes -------------------------------------------------------------------

int ObjectSetReflex(Machine* m, int32_t type, int32_t reflex) {
  int rc = 0;
  if (!TypeInRange(type) || reflex < 0 || reflex >= g_types[type].reflexes) {
    rc = ERROR_AT_LINE(ErrSyntax);
  } else {
    int32_t record = ObjectFindByValue(m, type, StackPeek(m, 2));
    // The type's count was checked above; this checks the record, whose size was fixed at
    // creation. A missing object is no error and gives 0.
    if (record >= 0 && ReflexInRecord(m, record, reflex)) {
      BlockSetField(m, record, ReflexFunctionField(reflex), StackPeek(m, 1));
      BlockSetField(m, record, ReflexFunctionField(reflex) + 1, StackPeek(m, 0));
    }
  }
  // Function and parameter are dropped on the error path too, so the caller finds the same stack
  // depth either way.
  StackSetTop(m, StackGetTop(m) + 2);
  return rc;
}

int ReflexPrepare(Machine* m, int32_t record, int32_t reflex) {
  if (!ReflexInRecord(m, record, reflex)) return ERROR_AT_LINE(ErrSyntax);
  return PushReflex(m, record, reflex);
}

int ReflexBegin(Machine* m, int32_t type, int32_t handle, int32_t reflex) {
  int32_t record = ObjectFindByHandle(m, type, handle);
  if (record < 0) return 1;
  if (!ReflexInRecord(m, record, reflex)) return ERROR_AT_LINE(ErrSyntax);
  // PushReflex also gives -1 when memory runs out; in both cases nothing is left pushed.
  if (BlockGetField(m, record, ReflexFunctionField(reflex)) == kNil) return -1;
  return PushReflex(m, record, reflex);
}

// --- window-message hooks ----------------------------------------------------------

int WindowMessageHook(uint32_t message, WindowMessageHandler handler) {
  if (g_hook_count >= kWindowMessageHookCount) return -1;
  // Duplicates are kept: two hooks on one message are both offered it, the earlier first.
  g_hooks[g_hook_count++] = {message, handler};
  return 0;
}

int32_t WindowMessageNewId() { return ++g_message_counter; }

void WindowMessageHooksClear() { g_hook_count = 0; }

bool WindowMessageOffer(Machine* m, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result,
                        void (*after_each)()) {
  // The count is read each time: the dead test may end the machine and clear
  // the table.
  for (int32_t i = 0; i < g_hook_count; i++) {
    // A copy, since the handler may change the table while it runs.
    const HookEntry hook = g_hooks[i];
    if (hook.message != message || hook.handler == nullptr) continue;
    int32_t answer = 0;
    int rc = hook.handler(m, window, message, wparam, lparam, &answer);
    // Runs before the answer is looked at, so it also follows the handler that ends the loop.
    if (after_each != nullptr) after_each();
    // Any other code passes the message to the next hook, and the caller's result is left
    // untouched.
    if (rc == 0) {
      *result = answer;
      return true;
    }
  }
  return false;
}
