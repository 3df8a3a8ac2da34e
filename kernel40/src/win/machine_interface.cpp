/*
 * Fills one table of plain function pointers through which a plug-in reaches the kernel's stack,
 * blocks, objects, packages and log. An entry whose kernel function already has the listed
 * signature takes its address; the others take a lambda without captures, which converts to a
 * plain pointer. The table has static storage, so it is zeroed before the fill, and the fill has
 * to come before a plug-in calls through it. The counter behind NewUniqueNumber is independent of
 * the table and needs no fill.
 */
#include "win/machine_interface.h"

#include <atomic>

#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/baselib_text.h"
#include "kernel/toplevel/loadpak.h"
#include "kernel/toplevel/registration.h"
#include "kernel/vm/interp.h"
#include "kernel/vm/reflex_call.h"
#include "win/channel.h"
#include "win/log.h"
#include "win/partition.h"
#include "win/plugins.h"

namespace {

MachineInterface table;

}  // namespace

MachineInterface* MachineInterfaceTable() { return &table; }

int32_t NewUniqueNumber() {
  // The increment and the read of the new value are one atomic step, so two threads asking at once
  // get different numbers. Splitting it into an increment and a later load would let both see the
  // second value.
  static std::atomic<int32_t> counter{0};
  return ++counter;
}

// Many kernel accessors are inline (or take a const machine); the table
// needs plain functions of the listed argument lists, hence the lambdas.
void MachineInterfaceFill() {
  MachineInterface& t = table;
  t.StackPush = StackPush;
  t.StackPushQuick = [](Machine* m, Value v) { return StackPushQuick(m, v); };
  t.StackPull = StackPull;
  t.StackGetTop = [](Machine* m) { return StackGetTop(m); };
  t.StackSetTop = [](Machine* m, int32_t top) { StackSetTop(m, top); };
  t.StackPeek = [](Machine* m, int32_t depth) { return StackPeek(m, depth); };
  t.StackPoke = [](Machine* m, int32_t depth, Value v) { StackPoke(m, depth, v); };
  t.MachineGetRoot = [](Machine* m, int32_t i) { return MachineGetRoot(m, i); };
  t.MachineSetRoot = [](Machine* m, int32_t i, Value v) { MachineSetRoot(m, i, v); };
  t.StackGetAt = [](Machine* m, int32_t i, int32_t j) { return StackGetAt(m, i, j); };
  t.StackSetAt = [](Machine* m, int32_t i, int32_t j, Value v) { StackSetAt(m, i, j, v); };
  t.BlockGetField = [](Machine* m, int32_t b, int32_t i) { return BlockGetField(m, b, i); };
  t.BlockSetField = [](Machine* m, int32_t b, int32_t i, Value v) { BlockSetField(m, b, i, v); };
  t.BlockData = [](Machine* m, int32_t b) { return BlockData(m, b); };
  t.BlockSize = [](Machine* m, int32_t b) { return BlockSize(m, b); };
  // The cast fixes the result at 32 bits, the type the plug-in side sees, whatever type the
  // kernel's accessor returns.
  t.BlockIsTuple = [](Machine* m, int32_t b) { return static_cast<int32_t>(BlockIsTuple(m, b)); };
  t.StringData = [](Machine* m, int32_t b) { return StringData(m, b); };
  t.BlockGetField0 = [](Machine* m, int32_t b) { return BlockGetField0(m, b); };
  t.BlockSetField0 = [](Machine* m, int32_t b, int32_t w) { BlockSetField0(m, b, w); };
  t.BlockAlloc = BlockAlloc;
  t.BlockAllocZero = BlockAllocZero;
  t.Mpushstrblox = Mpushstrblox;
  t.StackMakeTuple = StackMakeTuple;
  t.strcat = Native_strcat;
  t.PackageRegister = PackageRegister;
  t.PackageLoad = PackageLoad;
  t.FileFind = FileFind;
  t.FileWritePath = FileWritePath;
  t.ServerGetSocket = [](Machine* m, Value server) { return ServerGetSocket(m, server); };
  t.ChannelGetSocket = [](Machine* m, Value channel) { return ChannelGetSocket(m, channel); };
  t.SplitCommandLine = SplitCommandLine;
  t.LogPrintf = LogPrintf;
  t.StreamRead = std::fread;
  // Fill after MachineInit has dropped and rebuilt the partition list; a head taken earlier would
  // belong to the dropped list.
  t.first_partition = SearchList();
  t.ObjectCreate = ObjectCreate;
  t.ObjectSetReflex = ObjectSetReflex;
  t.ReflexBegin = ReflexBegin;
  t.ObjectDestroy = ObjectDestroy;
  t.ObjectRunDestructor = ObjectRunDestructor;
  t.ObjectDestroyByHandle = ObjectDestroyByHandle;
  t.ReflexCall = ReflexCall;
  t.ObjectTypeRegister = ObjectTypeRegister;
  t.ObjectTypeFind = ObjectTypeFind;
  t.WindowMessageHook = WindowMessageHook;
  t.WindowMessageNewId = WindowMessageNewId;
  t.ServiceFind = ServiceFind;
  t.ObjectDestroyByValue = ObjectDestroyByValue;
  t.ObjectFindByHandle = ObjectFindByHandle;
  t.ObjectFindByValue = ObjectFindByValue;
  t.StackPushBuffer = StackPushBuffer;
  t.CallFunctionValue = CallFunctionValue;
  t.SystemEnvFind = SystemEnvFind;
  t.strcatn = Native_strcatn;
  // Stays null on purpose of the assignment: there is no function behind this entry to call.
  t.plugin54 = nullptr;
  t.LogWrite = LogWrite;
  t.NewUniqueNumber = NewUniqueNumber;
}
