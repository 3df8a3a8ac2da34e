#include "script_machine.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

constexpr int32_t kConnectionRecordFields = 12;
constexpr int32_t kChnFields = 4;

void Push(Machine* m, Value v) { ASSERT_EQ(StackPush(m, v), 0); }

// The values on the top, the deepest first, become a tuple of `fields`.
void MakeTuple(Machine* m, int32_t fields) {
  Push(m, IntValue(fields));
  ASSERT_EQ(StackMakeTuple(m), 0);
}

void Start(Machine& m, const char* package, int32_t count, const NativeRecord natives[]) {
  ASSERT_EQ(HeapInit(&m, kHeapStep), 0);
  for (int i = 0; i < 3; i++) Push(&m, kNil);  // roots 9, 8, 7
  Push(&m, kNil);
  ASSERT_EQ(PackageRegisterRecords(&m, package, count, natives), 0);
  // Root 6 (the system environment) is built label by label: the whole-
  // environment build compares with root 6, which is not there yet.
  int32_t env = StackGetTop(&m);
  Push(&m, kNil);
  int32_t table = StackGetTop(&m);
  Value first = BlockGetField(&m, RefBlock(BlockGetField(&m, RefBlock(StackGetAt(&m, env, 0)), 0)), PackageLabels);
  Push(&m, first);
  int32_t label = StackGetTop(&m);
  while (ValueIsRef(StackGetAt(&m, label, 0))) {
    Push(&m, StackGetAt(&m, label, 0));
    ASSERT_EQ(SystemEnvAddLabel(&m, table), 0);
    StackSetAt(&m, label, 0, BlockGetField(&m, RefBlock(StackGetAt(&m, label, 0)), LabelNext));
  }
  StackSetAt(&m, env, 0, StackGetAt(&m, table, 0));
  StackSetTop(&m, env);
  Push(&m, StackPeek(&m, 0));  // root 5: no host packages
  for (int i = 0; i < 5; i++) Push(&m, kNil);  // roots 4 .. 0
  m.base = m.top;

  // The connection record of an unplugged channel, then the channel.
  Push(&m, IntValue(kUnpluggedSocket));
  ASSERT_EQ(Mpushstrblox(&m, "unplugged"), 0);
  for (Value v : {kNil, IntValue(0), IntValue(0), kNil, IntValue(0), IntValue(0), IntValue(0),
                  IntValue(static_cast<int32_t>(std::time(nullptr))), kNil, IntValue(0)})
    Push(&m, v);
  MakeTuple(&m, kConnectionRecordFields);
  Push(&m, MachineGetRoot(&m, RootSystemEnv));
  Push(&m, kNil);
  Push(&m, IntValue(0));
  MakeTuple(&m, kChnFields);
  Push(&m, StackPeek(&m, 0));
  Push(&m, kNil);
  MakeTuple(&m, 2);
  MachineSetRoot(&m, RootChannels, StackPull(&m));
  MachineSetRoot(&m, RootChannel, StackPull(&m));
}

}  // namespace

ScriptMachine::ScriptMachine(const char* package, int32_t count, const NativeRecord natives[]) {
  Start(m, package, count, natives);
}

ScriptMachine::~ScriptMachine() { HeapRelease(&m); }
