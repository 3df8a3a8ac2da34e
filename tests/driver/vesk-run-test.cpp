// vesk-run-test: runs one package on a fresh machine for the script tests.
//
//   vesk-run-test [-e MASK] PACKAGE [COMMANDS]
//
// The machine is the tests' script machine (as machine start leaves it,
// with the system environment we have so far); the package is loaded into it
// and the command text (default "main") runs there. Log texts go to standard output; the echo
// mask (hexadecimal, default 5: info and warnings, besides the levels always
// written) keeps progress lines out unless asked for. A failed load or run
// ends with a line naming its code and the exit status 1; a failed run
// says its code's message before.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/env.h"
#include "kernel/fault_injection.h"
#include "kernel/machine.h"
#include "kernel/toplevel/loadpak.h"
#include "kernel/toplevel/script.h"
#include "support/script_machine.h"
#include "win/log.h"
#include "win/settings.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vesk-run-test [-e MASK] PACKAGE [COMMANDS]\n");
  return 2;
}

void ToStdout(void*, int, const char* text) { std::fputs(text, stdout); }

Value ChannelEnv(Machine* m) { return BlockGetField(m, RefBlock(MachineGetRoot(m, RootChannel)), 1); }

int Run(Machine* m, const char* path, const char* commands) {
  if (m->heap == nullptr || !ValueIsRef(MachineGetRoot(m, RootChannel))) {
    std::printf("vesk-run-test: no machine\n");
    return 1;
  }
  int rc = StackPush(m, ChannelEnv(m));
  if (rc == 0) rc = PackageLoad(m, path, path);
  if (rc != 0) {
    std::printf("vesk-run-test: load failed with code %d\n", rc);
    return 1;
  }
  BlockSetField(m, RefBlock(MachineGetRoot(m, RootChannel)), 1, StackPull(m));
  rc = ScriptRun(m, commands);
  if (rc == 0) rc = m->error;
  if (rc != 0) {
    LogMachineError(rc);
    std::printf("vesk-run-test: run failed with code %d\n", rc);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  Settings().echo = LogInfo | LogWarning;
  if (i < argc && std::strcmp(argv[i], "-e") == 0) {
    if (i + 1 >= argc) return Usage();
    Settings().echo = static_cast<int32_t>(std::strtoul(argv[i + 1], nullptr, 16));
    i += 2;
  }
  if (argc - i < 1 || argc - i > 2) return Usage();
  const char* commands = argc - i == 2 ? argv[i + 1] : "main";
  LogAddTap(ToStdout, nullptr);
  int status;
  {
    // Injected failures count the script's allocations, not the machine's.
    FaultInjectionHold(true);
    ScriptMachine machine;
    FaultInjectionHold(false);
    status = Run(machine.get(), argv[i], commands);
  }
  std::fflush(stdout);
  LogRemoveTap(ToStdout, nullptr);
  return status;
}
