// VM objects: the script-visible handles on system resources that packages
// make, with their reflexes (script callbacks), and the table of window-message
// hooks through which packages receive the main window's messages.
//
// ObjectRecord [value, channel, type, HandleCell, parent type, parent
//              HandleCell, then function and parameter of each reflex]
// HandleCell   raw block of 4 fields; field 0 holds a handle as a plain word
// RootObjects  MachineRoot 3: list of [ObjectRecord, next], newest first
//
// Type, object and hook tables are process-wide (one machine per process).
#pragma once

#include <cstdint>

#include "kernel/machine.h"

enum ObjectRecordField : int32_t {
  ObjectValue = 0,
  ObjectChannel = 1,
  ObjectType = 2,
  ObjectHandle = 3,
  ObjectParentType = 4,
  ObjectParentHandle = 5,
  kObjectRecordFixedFields = 6,  // then 2 fields per reflex
};

constexpr int32_t kObjectTypeCount = 60;
constexpr int32_t kFirstObjectType = 4;  // numbers below are never handed out
constexpr int32_t kObjectTypeNameBytes = 32;
constexpr int32_t kHandleCellFields = 4;
constexpr int32_t kWindowMessageHookCount = 128;
constexpr int32_t kFirstWindowMessageId = 0x415;

// Frees the plug-in's resource behind an object; the result is ignored.
using ObjectDestructor = int (*)(Machine* m, int32_t handle, Value value);

// Window handles and message words are 32-bit, as the records and messages
// that carry them. 0 means handled, with *result the procedure's result.
using WindowMessageHandler = int (*)(Machine* m, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam,
                                     int32_t* result);

// --- tables -------------------------------------------------------------------
// Type count 4, no hooks, message counter 0x414; run at machine start.
void ObjectTablesReset();
// Names are kept and compared on their first 31 bytes. The number, or -1 when
// all entries are used or the reflex count is negative.
int32_t ObjectTypeRegister(int32_t reflexes, int32_t destroy_by_default, ObjectDestructor destructor, const char* name);
// The newest type of that name, or -1.
int32_t ObjectTypeFind(const char* name);

// --- objects (record results are block indices, -1 for none) --------------------
// Stack [channel, value] becomes [value]; the record goes in front of
// RootObjects. 0, -1 no memory (stack as on entry), -2 type outside 0..59.
int ObjectCreate(Machine* m, int32_t type, int32_t handle, int32_t parent_type, int32_t parent_handle);

int32_t ObjectFindByHandle(Machine* m, int32_t type, int32_t handle);
int32_t ObjectFindByValue(Machine* m, int32_t type, Value value);
int32_t ObjectFindByParent(Machine* m, int32_t parent_type, int32_t parent_handle);
int32_t ObjectFindByChannel(Machine* m, Value channel);

// Removes the record's cell from RootObjects; 0, or -1 when it is not there.
// The removed cell keeps its tail and gets a nil head, so that a walk standing
// on it while objects are destroyed goes on safely (ObjectCellLive).
int ObjectUnlink(Machine* m, Value record);
// The first cell at or after `cell` that is still linked, or nil.
Value ObjectCellLive(const Machine* m, Value cell);

// Flag 1 always runs the destructor, -1 never, 0 when the type destroys by
// default; only registered types (4..59) have one. 0.
int ObjectRunDestructor(Machine* m, int32_t type, int32_t handle, Value value, int32_t flag);
// Unlinks the record, runs its destructor by the flag rule, then destroys its
// children (objects whose parent is this type and handle) with flag 0; a
// record no longer in RootObjects is left alone. 0.
int ObjectDestroy(Machine* m, int32_t record, int32_t flag);
int ObjectDestroyByHandle(Machine* m, int32_t type, int32_t handle);
int ObjectDestroyByValue(Machine* m, int32_t type, Value value);
// Every object of the channel, flag 1; 0, or -1 when the stack has no room.
int ObjectDestroyChannelObjects(Machine* m, Value channel);
int ObjectMoveToChannel(Machine* m, Value old_channel, Value new_channel);
// 0, or -1 when no object of the type holds the old handle in a cell.
int ObjectReplaceHandle(Machine* m, int32_t type, int32_t old_handle, int32_t new_handle);

// --- reflexes -------------------------------------------------------------------
// Stack [value, function, parameter] becomes [value]: stores reflex n of the
// object (type, value), if any. 0, or -2 for a type or reflex out of range.
int ObjectSetReflex(Machine* m, int32_t type, int32_t reflex);
// Makes the object's channel current and pushes [channel, function, value,
// parameter]; 0, -1 when a push fails (stack as on entry), -2 out of range.
int ReflexPrepare(Machine* m, int32_t record, int32_t reflex);
// 1 when no object has (type, handle), -1 when the reflex has no function
// (nothing pushed), else ReflexPrepare's result.
int ReflexBegin(Machine* m, int32_t type, int32_t handle, int32_t reflex);

// --- window-message hooks ----------------------------------------------------------
// 0, or -1 when 128 hooks exist.
int WindowMessageHook(uint32_t message, WindowMessageHandler handler);
// 0x415, 0x416, ... after a reset.
int32_t WindowMessageNewId();
void WindowMessageHooksClear();
// Offers a message to the hooks of its number in registration order, with the
// result preset to 0, calling after_each (the dead-machine test) after every
// handler; true when one returned 0, its result then in *result.
bool WindowMessageOffer(Machine* m, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result,
                        void (*after_each)());
