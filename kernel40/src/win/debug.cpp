/*
 * Supplies the natives of the Debug package: three that only answer nil, and two that store a
 * name, one in a channel's tuple and one in a machine root.
 */
#include "win/debug.h"

#include "kernel/env.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/registration.h"
#include "win/channel.h"
#include "win/log.h"

int Native__break(Machine* m) { return StackPush(m, kNil) != 0 ? ErrMemory : 0; }

int Native__debug(Machine* m) { return NativeReturn(m, 2, kNil); }

int Native__trace(Machine* m) { return NativeReturn(m, 1, kNil); }

int Native__setchannelname(Machine* m) {
  // The name is the last argument and so on top, with the channel below it. A value that is no
  // tuple, or a tuple too short for the ChnName field, is left alone, and the answer is still nil.
  Value channel = StackPeek(m, 1);
  // A provisional channel [nil, Env] has no name field.
  if (ValueIsRef(channel) && BlockIsTuple(m, RefBlock(channel)) && BlockSize(m, RefBlock(channel)) > ChnName)
    BlockSetField(m, RefBlock(channel), ChnName, StackPeek(m, 0));
  return NativeReturn(m, 2, kNil);
}

int Native__setmachinename(Machine* m) {
  MachineSetRoot(m, RootMachineName, StackPeek(m, 0));
  return NativeReturn(m, 1, kNil);
}

namespace {

constexpr NativeRecord kDebugPackage[] = {
    {"_break", 0, Native__break, "fun [] I"},
    {"_debug", 2, Native__debug, "fun [S I] I"},
    {"_trace", 1, Native__trace, "fun [fun u0 u1] I"},
    {"_setchannelname", 2, Native__setchannelname, "fun [Chn S] I"},
    {"_setmachinename", 1, Native__setmachinename, "fun [S] I"},
};

}  // namespace

int RegisterDebugPackage(Machine* m) {
  LogWrite(LogTrace, "Loading debugging functions...\n");
  return PackageRegisterRecords(m, "Debug", sizeof kDebugPackage / sizeof kDebugPackage[0], kDebugPackage);
}
