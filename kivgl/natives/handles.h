// Script handles of sessions and engine objects, the per-session tables that
// give every object its one handle, and the creation and release of sessions.
// Word 0 of a handle and field 1 of an entry hold the object's address-table
// handle h as the integer word 2h (0: deleted); its bucket is h & 255.
#pragma once

#include <cstdint>
#include <vector>

#include "conventions.h"
#include "engine/engine_object.h"
#include "engine/session.h"
#include "kernel/machine.h"

constexpr int32_t kHandleBuckets = 256;
enum S3dField : int32_t { S3dSession = 0, S3dNodes = 1, S3dMaterials = 2, S3dTextures = 3, kS3dFields = 4 };

// The word that names an object in a handle.
inline Value SlotValue(uint32_t slot) { return IntValue(static_cast<int32_t>(slot)); }

class Args;
// The list of the objects' handles in the S3d's (args[0]) table as the
// result, in order, a repeated handle left out; an object without a handle
// (or null) gives nil when `nils`, else is left out. No element: nil. 0,
// or -1 when the heap is full.
int AnswerHandleList(const Args& args, S3dField field, const std::vector<const EngineObject*>& objects, bool nils);
// The handles of the list's objects that have one, in list order, as the
// result of a native whose first argument is the S3d; 0, or -1.
int AnswerListedHandles(const Args& args, const PtrList& list, S3dField field);
// A new resource's handle in the S3d's (args[0]) table as the result; -1
// (and nil) when the heap is full.
int AnswerNewResource(const Args& args, const EngineObject* object, S3dField field);

// A new [object, nil, nil] registered in the table (a block index); its
// index, or -1 when the heap is full. The stack is left as it was.
int32_t MakeH3dHandle(Machine* m, const EngineObject* object, int32_t table);
// The same with a one-field handle [object] (HMat3d, HTx3d).
int32_t MakeResourceHandle(Machine* m, const EngineObject* object, int32_t table);
// The handle registered for the slot, -1 for none.
int32_t FindObjectHandle(Machine* m, int32_t table, uint32_t slot);
// The block of one of an S3d's handle tables.
int32_t S3dTable(Machine* m, Value s3d, S3dField field);
// The handle that the S3d's table of the kind holds for the object; nil for
// none (and for no object): getters never make one.
Value HandleOfObject(Machine* m, Value s3d, S3dField field, const EngineObject* object);
// Inside Args::AnswerBuilt of a native whose first argument is the S3d:
// pushes the list of the elements that element(i, s3d) pushes (answering 1),
// skips (0) or fails to push (-1), the S3d read where it stays below them.
// 0, or -1.
template <class Element>
int PushListOnS3d(Machine* m, int32_t count, Element element) {
  int32_t pushed = 0;
  for (int32_t i = 0; i < count; i++) {
    int r = element(i, KivKernel()->StackPeek(m, pushed));
    if (r < 0) return -1;
    pushed += r;
  }
  return MakeListOfTop(m, pushed);
}
// Writes 0 into word 0 of the handle and takes its entry out: 0, or 1 when
// there was no entry (or no handle).
int DropObjectHandle(Machine* m, int32_t table, int32_t handle);
// Deletes a chain of sibling nodes with their descendants, dropping each
// one's handle.
void DeleteSiblingsAndHandles(Machine* m, int32_t table, TreeNode* first);
// Unlinks the node and deletes it with its descendants, dropping the
// descendants' handles (its own is the caller's).
void DeleteNodeAndHandles(Machine* m, int32_t table, TreeNode* node);
// Drops every handle of the table.
void ClearHandleTable(Machine* m, int32_t table);

// With the owning channel on the stack top: a new S3d object of a session of
// that mode in the channel's place. 0, -1 (memory) or ObjectCreate's error.
int CreateS3d(Machine* m, bool useOpenGL);
// Pushes a software session's S3d that no object owns; 0 or -1.
int CreateDetachedS3d(Machine* m);
// The destroy callback of "OBJTYPE3D"; 0.
int ReleaseS3dObject(Machine* m, int32_t handle, Value s3d);
// The next S3d object handle (a counter from 0 at load).
void ResetS3dCounter();

int Native_M3initialize(Machine* m);
int Native_M3desalloc(Machine* m);
int Native_M3create(Machine* m);
int Native_MX3create(Machine* m);
int Native_MX3createSession(Machine* m);
int Native_M3destroy(Machine* m);
int Native_M3freeMemory(Machine* m);
int Native_M3reset(Machine* m);
int Native__GETengineState(Machine* m);
