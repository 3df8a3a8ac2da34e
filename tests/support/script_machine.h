// A machine as machine start leaves it, for tests of command texts: roots
// pushed in start order (9, 8, 7, the system environment built from one
// package of natives as 6, the same as host environment 5, then 4 to 0) and
// an unplugged boot channel [ConnectionRecord, Env, name, sequence number],
// socket -16384, current and listed.
#pragma once

#include "kernel/env.h"
#include "kernel/machine.h"

struct ScriptMachine {
  Machine m{};
  ScriptMachine(const char* package, int32_t count, const NativeRecord natives[]);
  ~ScriptMachine();
  ScriptMachine(const ScriptMachine&) = delete;
  ScriptMachine& operator=(const ScriptMachine&) = delete;
  Machine* get() { return &m; }
};

constexpr int32_t kUnpluggedSocket = -16384;
