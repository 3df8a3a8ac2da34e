/*
 * Holds one process-wide record of host callbacks and forwards two of them, doing nothing while a
 * callback is unset.
 */
#include "win/host_calls.h"

namespace {

HostCalls g_calls;

}  // namespace

void HostCallsSet(const HostCalls& calls) { g_calls = calls; }
const HostCalls& HostCallsGet() { return g_calls; }

void HostCheckDead(int where) {
  if (g_calls.check_dead != nullptr) g_calls.check_dead(where);
}

void HostEndMachine(int code) {
  if (g_calls.end_machine != nullptr) g_calls.end_machine(code);
}
