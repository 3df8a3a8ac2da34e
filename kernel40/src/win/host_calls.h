// What the host start hands to the rooms that call back into it (the main
// window's procedure, the sockets layer, the plug-ins' services): one
// record, set once per start. Unset calls do nothing, unset values are 0.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

struct Machine;

struct HostCalls {
  // The dead-machine test, with the number of the place that asks; the
  // plug-ins' "tstveskdead".
  int (*check_dead)(int where) = nullptr;
  // The machine's end (EndVeskMachine): the main window's destruction and a
  // broken life socket call it.
  int (*end_machine)(int code) = nullptr;
  void (*teardown)() = nullptr;
  void (*machine_timer)() = nullptr;
  // The host-name look-up's answer reaching the main window.
  void (*host_lookup)(intptr_t lparam) = nullptr;
  // Run last by RegisterSystemPackages; non-zero aborts the start.
  int (*host_register)(Machine* m) = nullptr;
  uintptr_t instance = 0;        // "this_inst"
  WndHandle activex_window = 0;  // "ActiveXhwnd"
};

void HostCallsSet(const HostCalls& calls);
const HostCalls& HostCallsGet();

// The calls as the rooms make them: nothing when unset.
void HostCheckDead(int where);
void HostEndMachine(int code);
