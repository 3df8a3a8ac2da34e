#include "script_machine.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/bignum.h"
#include "kernel/toplevel/registration.h"
#include "win/channel.h"
#include "win/channel_natives.h"
#include "win/vesksys_print.h"

namespace {

// A machine that cannot be built leaves nothing to test or run. No test
// framework here: the script driver links this alone, and a benchmark then
// measures the machine rather than the framework's start.
void Check(int rc, const char* what) {
  if (rc == 0) return;
  std::fprintf(stderr, "script machine: %s failed with code %d\n", what, rc);
  std::abort();
}

void Push(Machine* m, Value v) { Check(StackPush(m, v), "a root's push"); }

// Each registration puts one package in front of the environment on the top.
using Registration = std::function<int(Machine*)>;

void Start(Machine& m, std::initializer_list<Registration> packages) {
  Check(HeapInit(&m, kHeapStep), "the heap");
  for (int i = 0; i < 3; i++) Push(&m, kNil);  // roots 9, 8, 7
  Push(&m, kNil);
  for (const Registration& r : packages) Check(r(&m), "a package's registration");
  Check(SystemEnvBuild(&m), "the system environment");  // root 6
  Push(&m, StackPeek(&m, 0));                           // root 5: no host packages
  for (int i = 0; i < 5; i++) Push(&m, kNil);           // roots 4 .. 0
  m.base = m.top;

  // The boot channel, made as machine start makes it: unplugged, no script.
  ChannelCountersReset();
  Push(&m, kNil);
  Push(&m, kNil);
  Push(&m, MachineGetRoot(&m, RootSystemEnv));
  Check(OpenChannel(&m), "the boot channel");
  MachineSetRoot(&m, RootChannel, StackPull(&m));
}

}  // namespace

ScriptMachine::ScriptMachine() {
  std::span<const NativeRecord> print = SystemPrintNatives();
  Start(m, {RegisterBigNumPackage,
            [print](Machine* m) {
              return PackageRegisterRecords(m, "vesksys.pkg", static_cast<int32_t>(print.size()), print.data());
            },
            RegisterBasePackage});
}

ScriptMachine::ScriptMachine(const std::function<int(Machine*)>& plugin) {
  std::vector<NativeRecord> natives(ChannelNatives().begin(), ChannelNatives().end());
  natives.insert(natives.end(), SystemPrintNatives().begin(), SystemPrintNatives().end());
  Start(m, {RegisterBigNumPackage, plugin,
            [&natives](Machine* m) {
              return PackageRegisterRecords(m, "vesksys.pkg", static_cast<int32_t>(natives.size()), natives.data());
            },
            RegisterBasePackage});
}

ScriptMachine::ScriptMachine(const char* package, int32_t count, const NativeRecord natives[]) {
  Start(m, {[=](Machine* m) { return PackageRegisterRecords(m, package, count, natives); }});
}

ScriptMachine::~ScriptMachine() { HeapRelease(&m); }
