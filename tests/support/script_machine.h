// A machine as machine start leaves it, for tests of command texts: roots
// pushed in start order (9, 8, 7, the system environment built from its
// packages as 6, the same as host environment 5, then 4 to 0) and an
// unplugged boot channel [ConnectionRecord, Env, name, sequence number],
// socket -16384, current and listed.
#pragma once

#include <functional>

#include "kernel/env.h"
#include "kernel/machine.h"

struct ScriptMachine {
  Machine m{};
  // The system environment we have so far: BigNum, the system package's
  // printing natives and the base package Vesk, in machine start's order.
  ScriptMachine();
  // The same with a plug-in's packages, then the channel natives, registered
  // before the printing natives, as machine start orders them.
  explicit ScriptMachine(const std::function<int(Machine*)>& plugin);
  // One package of natives as the whole system environment.
  ScriptMachine(const char* package, int32_t count, const NativeRecord natives[]);
  ~ScriptMachine();
  ScriptMachine(const ScriptMachine&) = delete;
  ScriptMachine& operator=(const ScriptMachine&) = delete;
  Machine* get() { return &m; }
};

constexpr int32_t kUnpluggedSocket = -16384;
