/*
 * Ties engine objects to the handles scripts hold, by slot number and not by pointer. An S3d is a
 * tuple with its session's slot and three hash tables, whose buckets chain entries of next, slot
 * and handle. Deleting an object zeroes the slot in its handle, so a handle the script still keeps
 * finds nothing. Allocating can change block indices, so blocks under construction are kept on the
 * machine's stack and read back from there.
 */
#include "handles.h"

#include <new>

#include "conventions.h"
#include "engine/modes.h"

namespace {

// Numbers the S3d objects. It advances on a failed ObjectCreate as well, so the numbers can have
// gaps.
int32_t g_s3d_counter = 0;

enum EntryField : int32_t { EntryNext = 0, EntrySlot = 1, EntryHandle = 2 };

// Slots 3 and 259 both land in bucket 3, so a lookup must compare the slot of the entries too.
int32_t Bucket(uint32_t slot) { return static_cast<int32_t>(slot & 255); }

// A new tuple of n fields, all nil; -1 when the heap is full.
int32_t NilTuple(Machine* m, int32_t n) {
  // The fields are filled before the block can be reached from anywhere else.
  MachineInterface* k = KivKernel();
  int32_t b = k->BlockAlloc(m, n, 1);
  if (b < 0) return -1;
  for (int32_t i = 0; i < n; i++) k->BlockSetField(m, b, i, kNil);
  return b;
}

// Builds a handle and its table entry together; if either allocation fails the table is unchanged.
// It does not look for an existing handle: a second call for one object would add a second entry,
// and lookups would find the newer.
int32_t MakeHandle(Machine* m, const EngineObject* object, int32_t table, int32_t fields) {
  MachineInterface* k = KivKernel();
  int32_t top = k->StackGetTop(m);
  int32_t result = -1;
  if (k->StackPush(m, RefValue(table)) == 0) {
    int32_t handle = NilTuple(m, fields);
    if (handle >= 0) {
      k->BlockSetField(m, handle, 0, SlotValue(object->slot));
      if (k->StackPush(m, RefValue(handle)) == 0) {
        int32_t entry = NilTuple(m, 3);
        if (entry >= 0) {
          // The entry's allocation may have moved the other two blocks, so the indices from before
          // it are replaced by those on the stack.
          handle = RefBlock(k->StackPeek(m, 0));
          table = RefBlock(k->StackPeek(m, 1));
          int32_t b = Bucket(object->slot);
          k->BlockSetField(m, entry, EntrySlot, SlotValue(object->slot));
          k->BlockSetField(m, entry, EntryHandle, RefValue(handle));
          // The new entry takes over the old head before it becomes the head; the other way round
          // the rest of the chain would be lost.
          k->BlockSetField(m, entry, EntryNext, k->BlockGetField(m, table, b));
          k->BlockSetField(m, table, b, RefValue(entry));
          result = handle;
        }
      }
    }
  }
  // Drops the temporary references on success and failure alike. The index returned is therefore
  // good only until the next allocation.
  k->StackSetTop(m, top);
  return result;
}

struct DropContext {
  Machine* m;
  int32_t table;
};

// Called back with a slot while NodeDeleteChain deletes. Objects that were never given a handle
// are passed over.
void DropDeleted(uint32_t slot, void* context) {
  auto* c = static_cast<DropContext*>(context);
  int32_t handle = FindObjectHandle(c->m, c->table, slot);
  if (handle >= 0) DropObjectHandle(c->m, c->table, handle);
}

}  // namespace

int AnswerHandleList(const Args& args, S3dField field, const std::vector<const EngineObject*>& objects, bool nils) {
  Machine* m = args.machine();
  return args.AnswerBuilt([&] {
    MachineInterface* k = KivKernel();
    int32_t n = 0;
    for (const EngineObject* o : objects) {
      // The S3d lies below the n handles pushed so far.
      Value h = HandleOfObject(m, k->StackPeek(m, n), field, o);
      if (h == kNil && !nils) continue;
      bool seen = false;
      // Compares with what is already pushed, so an object named twice is listed once. With nils
      // allowed, several objects without a handle give one nil between them.
      for (int32_t i = 0; i < n && !seen; i++) seen = k->StackPeek(m, i) == h;
      if (seen) continue;
      if (k->StackPush(m, h) != 0) return -1;
      n++;
    }
    return MakeListOfTop(m, n);
  });
}

// Objects in the list that have no handle are left out of the answer, not shown as nil.
int AnswerListedHandles(const Args& args, const PtrList& list, S3dField field) {
  std::vector<const EngineObject*> objects;
  for (int32_t i = 0; i < list.count; i++) objects.push_back(static_cast<const EngineObject*>(list.items[i]));
  return AnswerHandleList(args, field, objects, false);
}

int AnswerNewResource(const Args& args, const EngineObject* object, S3dField field) {
  int32_t h = MakeResourceHandle(args.machine(), object, S3dTable(args.machine(), args[0], field));
  if (h < 0) {
    // The script gets nil and the caller also gets the error. The object is not freed here.
    args.Answer(kNil);
    return -1;
  }
  return args.Answer(RefValue(h));
}

// Only the first field, the slot, is filled; the other two start as nil.
int32_t MakeH3dHandle(Machine* m, const EngineObject* object, int32_t table) { return MakeHandle(m, object, table, 3); }

int32_t MakeResourceHandle(Machine* m, const EngineObject* object, int32_t table) {
  return MakeHandle(m, object, table, 1);
}

int32_t FindObjectHandle(Machine* m, int32_t table, uint32_t slot) {
  MachineInterface* k = KivKernel();
  for (Value e = k->BlockGetField(m, table, Bucket(slot)); e != kNil; e = k->BlockGetField(m, RefBlock(e), EntryNext))
    if (k->BlockGetField(m, RefBlock(e), EntrySlot) == SlotValue(slot))
      return RefBlock(k->BlockGetField(m, RefBlock(e), EntryHandle));
  return -1;
}

// The S3d must still have its tables, as ReleaseS3dObject sets these fields to nil. The index is
// good until the next allocation.
int32_t S3dTable(Machine* m, Value s3d, S3dField field) {
  return RefBlock(KivKernel()->BlockGetField(m, RefBlock(s3d), field));
}

Value HandleOfObject(Machine* m, Value s3d, S3dField field, const EngineObject* object) {
  if (object == nullptr) return kNil;
  int32_t handle = FindObjectHandle(m, S3dTable(m, s3d, field), object->slot);
  return handle >= 0 ? RefValue(handle) : kNil;
}

// Answers 0 when an entry was removed and 1 when there was none to remove. The handle's word is
// cleared before the search, so the handle is dead even if the table does not know it, and a
// second drop stops at the zero.
int DropObjectHandle(Machine* m, int32_t table, int32_t handle) {
  if (handle < 0) return 1;
  MachineInterface* k = KivKernel();
  Value word = k->BlockGetField(m, handle, 0);
  k->BlockSetField(m, handle, 0, 0);
  if (word == 0) return 1;
  int32_t b = Bucket(static_cast<uint32_t>(ValueInt(word)));
  int32_t previous = -1;
  for (Value e = k->BlockGetField(m, table, b); e != kNil; e = k->BlockGetField(m, RefBlock(e), EntryNext)) {
    int32_t entry = RefBlock(e);
    if (k->BlockGetField(m, entry, EntrySlot) != word) {
      previous = entry;
      continue;
    }
    Value next = k->BlockGetField(m, entry, EntryNext);
    // An entry without a predecessor is the head, so the bucket itself has to point past it.
    if (previous < 0)
      k->BlockSetField(m, table, b, next);
    else
      k->BlockSetField(m, previous, EntryNext, next);
    k->BlockSetField(m, entry, EntryHandle, kNil);
    k->BlockSetField(m, entry, EntrySlot, 0);
    k->BlockSetField(m, entry, EntryNext, kNil);
    return 0;
  }
  return 1;
}

void DeleteSiblingsAndHandles(Machine* m, int32_t table, TreeNode* first) {
  DropContext context{m, table};
  NodeDeleteChain(first, DropDeleted, &context);
}

void DeleteNodeAndHandles(Machine* m, int32_t table, TreeNode* node) {
  // Unlinking first keeps the siblings and the parent away from the deleted node. The chain below
  // it goes with its handles while firstChild can still be read; the node's own handle is left to
  // the caller.
  NodeUnlink(node);
  DeleteSiblingsAndHandles(m, table, node->firstChild);
  delete node;
}

// Zeroes the handles as well as emptying the buckets, because scripts may keep them longer than
// the table does. The table block itself remains and can be filled again.
void ClearHandleTable(Machine* m, int32_t table) {
  MachineInterface* k = KivKernel();
  for (int32_t b = 0; b < kHandleBuckets; b++) {
    Value e = k->BlockGetField(m, table, b);
    while (e != kNil) {
      int32_t entry = RefBlock(e);
      k->BlockSetField(m, entry, EntrySlot, 0);
      Value handle = k->BlockGetField(m, entry, EntryHandle);
      if (ValueIsRef(handle)) k->BlockSetField(m, RefBlock(handle), 0, 0);
      k->BlockSetField(m, entry, EntryHandle, kNil);
      // The link is read before it is cleared, or the walk would end after the first entry.
      e = k->BlockGetField(m, entry, EntryNext);
      k->BlockSetField(m, entry, EntryNext, kNil);
    }
    k->BlockSetField(m, table, b, kNil);
  }
}

namespace {

// Pushes a new S3d over a new session of the mode; 0 or -1 (nothing pushed,
// the session freed).
int PushS3d(Machine* m, bool useOpenGL) {
  MachineInterface* k = KivKernel();
  auto* s = new (std::nothrow) Session3d(useOpenGL);
  // A session without a slot or a root is not made.
  if (s == nullptr || s->slot == 0 || !SessionCreateRoot(s)) {
    delete s;
    return -1;
  }
  // Remembered so that a failure can take the half-built tuple off again and leave the stack as it
  // was found.
  int32_t top = k->StackGetTop(m);
  int32_t b = NilTuple(m, kS3dFields);
  if (b < 0 || k->StackPush(m, RefValue(b)) != 0) {
    delete s;
    k->StackSetTop(m, top);
    return -1;
  }
  for (int32_t field : {S3dNodes, S3dMaterials, S3dTextures}) {
    int32_t table = NilTuple(m, kHandleBuckets);
    if (table < 0) {
      delete s;
      k->StackSetTop(m, top);
      return -1;
    }
    // The S3d is read from the stack each time round, since the table just allocated may have
    // moved it.
    k->BlockSetField(m, RefBlock(k->StackPeek(m, 0)), field, RefValue(table));
  }
  // Stored last: a failure above deletes the session while the tuple's field is still nil, so no
  // S3d ever names a deleted session.
  k->BlockSetField(m, RefBlock(k->StackPeek(m, 0)), S3dSession, SlotValue(s->slot));
  return 0;
}

}  // namespace

int CreateS3d(Machine* m, bool useOpenGL) {
  MachineInterface* k = KivKernel();
  if (PushS3d(m, useOpenGL) != 0) return -1;
  // [channel, S3d] on the stack: the object leaves the S3d in its place.
  int r = k->ObjectCreate(m, Globals().s3d_type, g_s3d_counter++, -1, -1);
  if (r != 0) {
    // An S3d no object holds would never be released.
    Value s3d = k->StackPeek(m, 0);
    // After a failed create the top may be something else, so it is released only if it is a block
    // of the size of an S3d.
    if (ValueIsRef(s3d) && k->BlockSize(m, RefBlock(s3d)) == kS3dFields) ReleaseS3dObject(m, 0, s3d);
  }
  return r;
}

// No object holds this S3d, so it lasts until ReleaseS3dObject is called on it, as M3desalloc
// does. It is a software session in either mode.
int CreateDetachedS3d(Machine* m) { return PushS3d(m, false); }

void ResetS3dCounter() { g_s3d_counter = 0; }

int ReleaseS3dObject(Machine* m, int32_t, Value s3d) {
  MachineInterface* k = KivKernel();
  LogKiv(LogAlways, "session destroyed !!\n");
  if (!ValueIsRef(s3d)) return 0;
  int32_t b = RefBlock(s3d);
  Value word = k->BlockGetField(m, b, S3dSession);
  // The slot is cleared before the session is deleted. A second release then finds a zero and nil
  // tables and has nothing left to do.
  k->BlockSetField(m, b, S3dSession, 0);
  if (word != 0) delete SessionOfSlot(static_cast<uint32_t>(ValueInt(word)));
  for (int32_t field : {S3dNodes, S3dMaterials, S3dTextures}) {
    Value table = k->BlockGetField(m, b, field);
    if (ValueIsRef(table)) ClearHandleTable(m, RefBlock(table));
    k->BlockSetField(m, b, field, kNil);
  }
  return 0;
}

namespace {

// The creating natives: their integers unused, the channel first.
int CreateNative(Machine* m, int32_t count, bool useOpenGL) {
  MachineInterface* k = KivKernel();
  // Takes off all but the channel: with a count of 6, five integers go.
  for (int32_t i = 1; i < count; i++) k->StackPull(m);
  int r = CreateS3d(m, useOpenGL);
  // A failed creation answers nil in the place on top of the stack and still returns the error
  // code.
  if (r != 0) k->StackPoke(m, 0, kNil);
  return r;
}

}  // namespace

int Native_M3create(Machine* m) { return CreateNative(m, 6, false); }
int Native_MX3create(Machine* m) { return CreateNative(m, 6, HardwareMode != 0); }
int Native_MX3createSession(Machine* m) { return CreateNative(m, 1, HardwareMode != 0); }

int Native_M3initialize(Machine* m) {
  MachineInterface* k = KivKernel();
  // All six arguments go, the channel included, since no object is created on it.
  for (int i = 0; i < 6; i++) k->StackPull(m);
  if (CreateDetachedS3d(m) != 0) {
    k->StackPush(m, kNil);
    return -1;
  }
  return 0;
}

int Native_M3desalloc(Machine* m) {
  Args args{m, 1};
  if (args.Nil(0)) return args.Answer(kNil);
  // Empties the S3d directly without destroying an object that may hold it; M3destroy goes through
  // the object instead.
  ReleaseS3dObject(m, 0, args[0]);
  return args.Answer(IntValue(0));
}

int Native_M3destroy(Machine* m) {
  Args args{m, 1};
  if (args.Nil(0)) return args.Answer(kNil);
  KivKernel()->ObjectDestroyByValue(m, Globals().s3d_type, args[0]);
  return args.Answer(IntValue(0));
}

int Native_M3freeMemory(Machine* m) {
  Args args{m, 1};
  // The number is fixed, not measured; the session only decides between it and nil.
  return args.Answer(SessionFromS3d(m, args[0]) == nullptr ? kNil : IntValue(16777216));
}

int Native_M3reset(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  SessionReset(s);
  MachineInterface* k = KivKernel();
  // The tables stay in the S3d, so the same session can be given new handles, while the old ones
  // now hold zero.
  for (int32_t field : {S3dNodes, S3dMaterials, S3dTextures})
    ClearHandleTable(m, RefBlock(k->BlockGetField(m, RefBlock(args[0]), field)));
  return args.Answer(IntValue(0));
}

// The reverse of MX3hardware: 0 in hardware mode and 1 in software.
int Native__GETengineState(Machine* m) { return Args{m, 0}.Answer(IntValue(HardwareMode ? 0 : 1)); }
